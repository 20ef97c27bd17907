#pragma once
// The desktop's monitors and the pointer constraints that the movement
// pipeline applies: a lock that keeps the pointer on the active monitor, and
// an edge resistance that holds it at a monitor border unless a step is fast
// enough.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"

namespace corvane::platform {
class Platform;
}

namespace corvane::input {

inline constexpr std::int32_t MAX_EDGE_RESISTANCE = 100;

// One display monitor, in virtual-screen coordinates.
struct MonitorInfo {
  int index = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t work_x = 0;
  std::int32_t work_y = 0;
  std::int32_t work_width = 0;
  std::int32_t work_height = 0;
  bool is_primary = false;

  // Exclusive edges.
  std::int64_t right() const { return std::int64_t{x} + width; }
  std::int64_t bottom() const { return std::int64_t{y} + height; }
  // Each half rounded down: 799 wide at x 0 is centred at x 399.
  platform::Point center() const {
    return platform::Point{static_cast<std::int32_t>(x + width / 2),
                           static_cast<std::int32_t>(y + height / 2)};
  }
  // The left and top borders belong to the monitor, the right and bottom
  // ones do not.
  bool contains(std::int64_t px, std::int64_t py) const {
    return x <= px && px < right() && y <= py && py < bottom();
  }
};

// {"index", "name", "x", "y", "width", "height", "is_primary"}
void to_json(Json& j, const MonitorInfo& monitor);

// A point that may lie off every monitor (a target before it is clamped).
struct ScreenPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A whole-pixel pointer delta.
struct PointerDelta {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const PointerDelta&, const PointerDelta&) = default;
};

// The system calls the manager makes, so that tests can stand in for the
// desktop (for example one whose pointer moves further than it is told, as
// Windows pointer acceleration does).
class MonitorPlatform {
 public:
  virtual ~MonitorPlatform() = default;
  // EnumDisplayMonitors + GetMonitorInfoW, in system order.
  virtual std::vector<platform::DisplayMonitor> enumerate_monitors() = 0;
  // GetCursorPos; nullopt when it fails.
  virtual std::optional<platform::Point> get_cursor_pos() = 0;
  // SetCursorPos.
  virtual void set_cursor_pos(std::int32_t x, std::int32_t y) = 0;
};

// The calls of `platform`, which must outlive the result.
std::shared_ptr<MonitorPlatform> monitor_platform(platform::Platform& platform);

class MonitorManager {
 public:
  // Enumerates the monitors once.
  explicit MonitorManager(std::shared_ptr<MonitorPlatform> platform);

  // Sorted by x, then y; valid until the next refresh.
  const std::vector<MonitorInfo>& monitors() const { return _monitors; }
  int count() const { return static_cast<int>(_monitors.size()); }

  // -1 means none. May name a monitor that a later refresh removed.
  int active_index() const { return _active_index; }
  // Stores a value in -1..count-1; anything else is logged and ignored.
  void set_active_index(std::int64_t index);
  bool lock_to_monitor() const { return _lock_to_monitor; }
  void set_lock_to_monitor(bool lock);
  int edge_resistance() const { return _edge_resistance; }
  // Clamped to 0..MAX_EDGE_RESISTANCE.
  void set_edge_resistance(std::int64_t pixels);
  // Whether the movement pipeline must pass its moves through
  // constrained_move: the lock is set or the resistance is above 0.
  bool constraints_on() const { return _lock_to_monitor || _edge_resistance > 0; }

  // Re-enumerates the monitors; the active index, lock and resistance stay.
  const std::vector<MonitorInfo>& refresh();

  // The monitor under the pointer; the first monitor when the pointer lies
  // in a gap; nullptr without monitors.
  const MonitorInfo* get_cursor_monitor() const;
  // (0, 0) when the system cannot say.
  platform::Point get_cursor_pos() const;

  // Centres the pointer on the monitor and makes it the active one; false
  // for an index outside 0..count-1.
  bool warp_to_monitor(std::int64_t index);
  // Warps to the monitor `direction` steps from the one under the pointer,
  // wrapping around; returns its index, -1 without monitors.
  int cycle_monitor(std::int64_t direction = 1);

  static ScreenPoint clamp_to_monitor(std::int64_t x, std::int64_t y, const MonitorInfo& m);
  // A step from `cur` onto another monitor is held at the border of the
  // current one unless it covers at least edge_resistance pixels along its
  // longer axis.
  ScreenPoint apply_edge_resistance(std::int64_t cur_x, std::int64_t cur_y, std::int64_t new_x,
                                    std::int64_t new_y) const;
  // The delta to inject after the constraints; the lock takes precedence
  // over the resistance. Reads the pointer once and allocates nothing.
  PointerDelta constrained_move(double dx, double dy);
  // Call once the delta of the last constrained_move has been injected as
  // relative motion. The system may carry the pointer further than the
  // delta (pointer acceleration); when it left the monitor the constraint
  // kept it on, it is placed back at the constrained point. Returns whether
  // it was.
  bool correct_overshoot();

 private:
  // The monitor a constraint kept the pointer on, and where.
  struct Hold {
    int index = 0;
    ScreenPoint point;
  };

  const MonitorInfo* _monitor_at(std::int64_t x, std::int64_t y) const;
  // The edge-resistance rule; sets `hold` when the step was slow enough to
  // be held on the current monitor.
  ScreenPoint _resist(ScreenPoint cur, ScreenPoint target, std::optional<Hold>* hold) const;

  std::shared_ptr<MonitorPlatform> _platform;
  log::Logger _logger;
  std::vector<MonitorInfo> _monitors;
  int _active_index = -1;
  bool _lock_to_monitor = false;
  int _edge_resistance = 0;
  std::optional<Hold> _hold;
};

}  // namespace corvane::input
