#pragma once
// The virtual desktop: an in-memory stand-in for the Windows desktop that
// tests and machines without one drive. Its monitors come from a layout text
// such as "1920x1080+0+0,1280x1024+1920+0" (the first is primary); its pointer
// follows injected relative motion and set_cursor_pos and, as on Windows,
// never leaves the monitors; its keyboard has a US layout. Every call that
// changes the desktop is appended to the journal.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/environment.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/virtual/journal.hpp"

namespace corvane::platform {

inline constexpr const char* VIRTUAL_MONITORS_ENV = "CORVANE_VIRTUAL_MONITORS";
inline constexpr const char* VIRTUAL_JOURNAL_ENV = "CORVANE_VIRTUAL_JOURNAL";
// Set to 1: each screen grab is journalled too ("grab", for latency figures).
inline constexpr const char* VIRTUAL_JOURNAL_GRABS_ENV = "CORVANE_VIRTUAL_JOURNAL_GRABS";
// Set to 1: the test picture stands still (a desktop where nothing changes).
inline constexpr const char* VIRTUAL_STILL_ENV = "CORVANE_VIRTUAL_STILL";
inline constexpr const char* DEFAULT_VIRTUAL_MONITORS = "1920x1080+0+0";
// The primary monitor's work area leaves this much room for a task bar at
// its bottom edge.
inline constexpr std::int32_t VIRTUAL_TASKBAR_HEIGHT = 40;
inline constexpr std::int64_t MAX_VIRTUAL_MONITOR_SIZE = 65536;
inline constexpr std::int64_t MAX_VIRTUAL_MONITOR_OFFSET = 1 << 20;

// Nanoseconds on a monotonic clock.
using MonotonicClock = std::function<std::int64_t()>;
std::int64_t steady_clock_ns();

struct VirtualDesktopConfig {
  std::vector<DisplayMonitor> monitors;  // system order; at least one
  std::string journal_path;              // empty: no journal
  bool journal_grabs = false;            // journal screen grabs as well
  MonotonicClock clock = steady_clock_ns;
  bool still_picture = false;  // the test picture does not move
};

// Parses a layout: comma-separated WIDTHxHEIGHT+X+Y entries (each offset
// signed with + or -, so 1280x1024-1280+0 lies left of the origin). Monitors
// are named \\.\DISPLAY1, \\.\DISPLAY2 ... in order; the first is primary.
// Throws PlatformError naming the entry that cannot be read.
std::vector<DisplayMonitor> parse_virtual_monitors(std::string_view text);

// CORVANE_VIRTUAL_MONITORS (unset or empty: the default layout) and
// CORVANE_VIRTUAL_JOURNAL. Throws PlatformError for a malformed layout.
VirtualDesktopConfig virtual_desktop_config(const EnvLookup& env);

class VirtualDesktop final : public InputApi {
 public:
  // The pointer starts at the centre of the primary monitor. Throws
  // PlatformError without monitors.
  explicit VirtualDesktop(VirtualDesktopConfig config);

  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override;
  std::int16_t vk_key_scan(char16_t ch) override;
  // The US layout's: key records sent with their scan codes are journalled
  // with wScan and the scan-code and extended-key flags as they are.
  std::uint32_t vk_to_scan_code(std::uint16_t vk) override;

  // The fallback input library's operations (virtual/input_library.cpp):
  // each is journalled as a line of its own kind, `call`, carrying `fields`;
  // library_move_by also moves the pointer as relative motion does.
  void library_move_by(std::int32_t dx, std::int32_t dy);
  void library_operation(const char* call, Json fields);

  Point get_cursor_pos() const;
  // Places the pointer at the point of the desktop nearest to (x, y).
  void set_cursor_pos(std::int32_t x, std::int32_t y);

  // Fixed for the desktop's life.
  const std::vector<DisplayMonitor>& monitors() const { return _monitors; }
  bool still_picture() const { return _still_picture; }

  // Journals a grab of the rectangle when grabs are journalled.
  void note_grab(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) const;

 private:
  Point _nearest_on_desktop(std::int64_t x, std::int64_t y) const;
  Json _journal_record(const char* call) const;
  void _append_library_line(const char* call, Json fields);

  const std::vector<DisplayMonitor> _monitors;
  const MonotonicClock _clock;
  mutable std::mutex _mutex;  // guards the pointer and the journal
  Point _pointer;
  mutable VirtualJournal _journal;  // grabs are journalled from a const desktop
  const bool _journal_grabs;
  const bool _still_picture;
};

}  // namespace corvane::platform
