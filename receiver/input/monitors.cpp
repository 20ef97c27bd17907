/*
 * Turns the system's monitor rectangles into a sorted list and uses it to warp and constrain the
 * pointer. A constrained move takes two calls in order: constrained_move works out the delta to
 * inject and notes in _hold where the pointer was kept, then correct_overshoot, run after the
 * injection, reads the pointer again and puts it back if it left that monitor. Both calls and
 * refresh clear _hold first or on the way, so one hold serves at most one correction. Targets are
 * computed in 64 bits, so adding a delta to a position cannot overflow.
 */
#include "receiver/input/monitors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "receiver/platform/platform.hpp"

namespace corvane::input {
namespace {

class SystemMonitorPlatform final : public MonitorPlatform {
 public:
  explicit SystemMonitorPlatform(platform::Platform& platform) : _platform(platform) {}
  std::vector<platform::DisplayMonitor> enumerate_monitors() override {
    return _platform.enumerate_monitors();
  }
  std::optional<platform::Point> get_cursor_pos() override { return _platform.get_cursor_pos(); }
  void set_cursor_pos(std::int32_t x, std::int32_t y) override { _platform.set_cursor_pos(x, y); }

 private:
  platform::Platform& _platform;
};

// The difference of two 32-bit positions can need 33 bits: from -2147483648 to 2147483647 it is
// 4294967295, which comes back as 2147483647.
std::int32_t saturate_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Truncates toward zero into the range of a pointer delta; NaN gives 0.
std::int32_t truncate_delta(double value) {
  // NaN has to leave here, because std::clamp would let it through and converting it to an integer
  // is undefined.
  if (std::isnan(value)) return 0;
  constexpr double LOW = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
  // Clamped before the cast, since converting an out-of-range double is undefined. -2.7 gives -2,
  // and 1e12 gives 2147483647.
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), LOW, HIGH));
}

MonitorInfo to_monitor_info(const platform::DisplayMonitor& m, int index) {
  MonitorInfo info;
  info.index = index;
  info.name = m.device_name;
  info.x = m.rect.left;
  info.y = m.rect.top;
  // The right and bottom edges are exclusive, so the size is a plain difference: left -1920 and
  // right 0 give a width of 1920.
  info.width = m.rect.right - m.rect.left;
  info.height = m.rect.bottom - m.rect.top;
  info.work_x = m.work.left;
  info.work_y = m.work.top;
  info.work_width = m.work.right - m.work.left;
  info.work_height = m.work.bottom - m.work.top;
  info.is_primary = m.primary;
  return info;
}

std::string describe(const std::vector<MonitorInfo>& monitors) {
  std::string text = "[";
  for (const MonitorInfo& m : monitors) {
    // Before the first entry the text is just the bracket, so a longer text means that a separator
    // is due.
    if (text.size() > 1) text += ", ";
    // Appended piece by piece: GCC 12 at -O3 takes "(" + a temporary for
    // an oversized copy (a false -Wstringop-overflow).
    text += '(';
    text += log::safe(m.name);
    text += ", " + std::to_string(m.width) + "x" + std::to_string(m.height) + ", ";
    text += m.is_primary ? "True)" : "False)";
  }
  return text + "]";
}

}  // namespace

// The work area is not written. The index is the place in the sorted list, the same number that
// set_active_index and warp_to_monitor take.
void to_json(Json& j, const MonitorInfo& monitor) {
  j = Json::object();
  j["index"] = monitor.index;
  j["name"] = monitor.name;
  j["x"] = monitor.x;
  j["y"] = monitor.y;
  j["width"] = monitor.width;
  j["height"] = monitor.height;
  j["is_primary"] = monitor.is_primary;
}

std::shared_ptr<MonitorPlatform> monitor_platform(platform::Platform& platform) {
  return std::make_shared<SystemMonitorPlatform>(platform);
}

MonitorManager::MonitorManager(std::shared_ptr<MonitorPlatform> platform)
    : _platform(std::move(platform)), _logger(log::get("receiver.input.monitors")) {
  refresh();
}

void MonitorManager::set_active_index(std::int64_t index) {
  // Compared in 64 bits before narrowing, so 4294967296 is refused instead of wrapping to 0. -1 is
  // accepted even without monitors.
  if (index >= -1 && index < count()) {
    _active_index = static_cast<int>(index);
    _logger->info("Active monitor set to {}", _active_index);
  } else {
    _logger->warn("Invalid monitor index {} (have {} monitors)", index, count());
  }
}

void MonitorManager::set_lock_to_monitor(bool lock) {
  _lock_to_monitor = lock;
  _logger->info("Lock to monitor: {}", lock ? "True" : "False");
}

void MonitorManager::set_edge_resistance(std::int64_t pixels) {
  // Also clamped before narrowing: 300 is stored as 100, and -5 as 0, which turns the resistance
  // off.
  _edge_resistance = static_cast<int>(std::clamp<std::int64_t>(pixels, 0, MAX_EDGE_RESISTANCE));
  _logger->info("Edge resistance: {} px", _edge_resistance);
}

const std::vector<MonitorInfo>& MonitorManager::refresh() {
  std::vector<MonitorInfo> monitors;
  for (const platform::DisplayMonitor& m : _platform->enumerate_monitors()) {
    monitors.push_back(to_monitor_info(m, static_cast<int>(monitors.size())));
  }
  // Indexes follow the position on the desktop, so a monitor at x -1920 comes before one at x 0.
  // Monitors that share a corner keep the system's order.
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorInfo& a, const MonitorInfo& b) {
                     return std::pair(a.x, a.y) < std::pair(b.x, b.y);
                   });
  for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i].index = static_cast<int>(i);
  _monitors = std::move(monitors);
  // A hold names its monitor by index, and after the new sort that index may mean another monitor.
  _hold.reset();
  _logger->info("Detected {} monitor(s): {}", _monitors.size(), describe(_monitors));
  return _monitors;
}

const MonitorInfo* MonitorManager::get_cursor_monitor() const {
  if (_monitors.empty()) return nullptr;
  platform::Point p = get_cursor_pos();
  const MonitorInfo* m = _monitor_at(p.x, p.y);
  return m != nullptr ? m : &_monitors.front();
}

platform::Point MonitorManager::get_cursor_pos() const {
  return _platform->get_cursor_pos().value_or(platform::Point{});
}

bool MonitorManager::warp_to_monitor(std::int64_t index) {
  if (index < 0 || index >= count()) return false;
  const MonitorInfo& m = _monitors[static_cast<std::size_t>(index)];
  platform::Point c = m.center();
  // The call returns nothing to check, so true means only that the index was valid.
  _platform->set_cursor_pos(c.x, c.y);
  _active_index = static_cast<int>(index);
  _logger->info("Warped cursor to monitor {} center ({}, {})", index, c.x, c.y);
  return true;
}

int MonitorManager::cycle_monitor(std::int64_t direction) {
  if (_monitors.empty()) return -1;
  const std::int64_t n = count();
  // Not null here, since the list is not empty. Counting starts at the pointer's monitor, not at
  // the active one. With 3 monitors, start 0 and direction -1, the remainder is -1, and adding 3
  // gives 2, the last monitor.
  const std::int64_t start = get_cursor_monitor()->index;
  // Reduced first, so that no direction can overflow the sum.
  const std::int64_t next = ((start + direction % n) % n + n) % n;
  warp_to_monitor(next);
  return static_cast<int>(next);
}

ScreenPoint MonitorManager::clamp_to_monitor(std::int64_t x, std::int64_t y, const MonitorInfo& m) {
  // The last pixel is one before the exclusive edge: on a monitor at x 0 that is 1920 wide, 2500
  // becomes 1919 and -5 becomes 0.
  return ScreenPoint{std::max<std::int64_t>(m.x, std::min(x, m.right() - 1)),
                     std::max<std::int64_t>(m.y, std::min(y, m.bottom() - 1))};
}

ScreenPoint MonitorManager::apply_edge_resistance(std::int64_t cur_x, std::int64_t cur_y,
                                                  std::int64_t new_x, std::int64_t new_y) const {
  // Passes no hold, so this query leaves the next correct_overshoot unaffected.
  return _resist(ScreenPoint{cur_x, cur_y}, ScreenPoint{new_x, new_y}, nullptr);
}

PointerDelta MonitorManager::constrained_move(double dx, double dy) {
  // Dropped first, so that a move that ends up unconstrained leaves no older hold for
  // correct_overshoot to act on.
  _hold.reset();
  const platform::Point p = get_cursor_pos();
  const ScreenPoint cur{p.x, p.y};
  const PointerDelta truncated{truncate_delta(dx), truncate_delta(dy)};
  const ScreenPoint target{cur.x + truncated.dx, cur.y + truncated.dy};
  ScreenPoint result;
  // The active index can outlive its monitor, so it is checked again; when it is not usable, the
  // edge resistance applies instead. With the lock on a monitor spanning x 0 to 1919, the pointer
  // at 1900 and dx 50, the target 1950 is clamped to 1919 and the delta becomes 19.
  if (_lock_to_monitor && _active_index >= 0 && _active_index < count()) {
    result =
        clamp_to_monitor(target.x, target.y, _monitors[static_cast<std::size_t>(_active_index)]);
    // Recorded even when clamping changed nothing, since acceleration can carry such a step over
    // the border too.
    _hold = Hold{_active_index, result};
  } else if (_edge_resistance > 0) {
    result = _resist(cur, target, &_hold);
  } else {
    return truncated;
  }
  return PointerDelta{saturate_int32(result.x - cur.x), saturate_int32(result.y - cur.y)};
}

bool MonitorManager::correct_overshoot() {
  if (!_hold) return false;
  // Taken and cleared before the checks, so a second call does nothing until another constrained
  // move sets a hold.
  const Hold hold = *_hold;
  _hold.reset();
  if (hold.index < 0 || hold.index >= count()) return false;
  const platform::Point p = get_cursor_pos();
  // A pointer still on the monitor stays where it is, even if it is not exactly at the held point.
  if (_monitors[static_cast<std::size_t>(hold.index)].contains(p.x, p.y)) return false;
  // The point lies on that monitor, so it fits the system's coordinates.
  _platform->set_cursor_pos(static_cast<std::int32_t>(hold.point.x),
                            static_cast<std::int32_t>(hold.point.y));
  _logger->debug("Pointer overshot monitor {}; placed back at ({}, {})", hold.index, hold.point.x,
                 hold.point.y);
  return true;
}

const MonitorInfo* MonitorManager::_monitor_at(std::int64_t x, std::int64_t y) const {
  for (const MonitorInfo& m : _monitors) {
    if (m.contains(x, y)) return &m;
  }
  return nullptr;
}

ScreenPoint MonitorManager::_resist(ScreenPoint cur, ScreenPoint target,
                                    std::optional<Hold>* hold) const {
  if (_edge_resistance <= 0) return target;
  const MonitorInfo* from = _monitor_at(cur.x, cur.y);
  if (from == nullptr) return target;
  const MonitorInfo* to = _monitor_at(target.x, target.y);
  // A target off every monitor is not held here; it is returned unchanged and without a hold.
  if (to == nullptr) return target;
  // The longer axis alone counts: a step of 30 by 40 measures 40, so a resistance of 40 lets it
  // through and one of 41 holds it.
  const std::int64_t step = std::max(std::abs(target.x - cur.x), std::abs(target.y - cur.y));
  if (step >= _edge_resistance) return target;
  ScreenPoint result =
      to->index != from->index ? clamp_to_monitor(target.x, target.y, *from) : target;
  if (hold != nullptr) *hold = Hold{from->index, result};
  return result;
}

}  // namespace corvane::input
