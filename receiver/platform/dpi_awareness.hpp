#pragma once
// How the process sees display scaling. Pointer positions and capture
// rectangles are in physical pixels only when it is per-monitor aware; the
// Windows build declares that in its application manifest.
#include <string>

namespace corvane::platform {

struct DpiAwareness {
  // "per_monitor_v2", "per_monitor", "system" or "unaware", as Windows
  // applies it to the calling thread (which follows the process).
  std::string applied;
  // The manifest's dpiAwareness setting (or its older dpiAware) as the
  // process's activation context holds it; "none" without one.
  std::string declared;
};

// Empty fields where the system has no such notion.
DpiAwareness dpi_awareness();

}  // namespace corvane::platform
