#pragma once
// The display monitors as the system enumerates them (EnumDisplayMonitors with
// GetMonitorInfoW and MONITORINFOEXW on Windows).
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::platform {

// A rectangle in virtual-screen coordinates; right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct DisplayMonitor {
  Rect rect;                // rcMonitor
  Rect work;                // rcWork: the monitor less task bars
  bool primary = false;     // MONITORINFOF_PRIMARY
  std::string device_name;  // szDevice as UTF-8, e.g. "\\.\DISPLAY1"
  friend bool operator==(const DisplayMonitor&, const DisplayMonitor&) = default;
};

// Every monitor of the desktop, in the order the system reports them; a
// monitor whose details cannot be read is left out. The win32
// implementation; portable code asks Platform.
std::vector<DisplayMonitor> enumerate_monitors();

}  // namespace corvane::platform
