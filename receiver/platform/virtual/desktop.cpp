#include "receiver/platform/virtual/desktop.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include "receiver/platform/virtual/us_layout.hpp"

namespace corvane::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Reads digits at the front of `text` into `value`; false when there are none
// or they do not fit.
bool read_number(std::string_view& text, std::int64_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool read_offset(std::string_view& text, std::int64_t& value) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  bool negative = text.front() == '-';
  text.remove_prefix(1);
  if (!read_number(text, value)) return false;
  if (negative) value = -value;
  return true;
}

bool parse_entry(std::string_view entry, Rect& rect) {
  std::int64_t width = 0, height = 0, x = 0, y = 0;
  if (!read_number(entry, width) || entry.empty() || entry.front() != 'x') return false;
  entry.remove_prefix(1);
  if (!read_number(entry, height) || !read_offset(entry, x) || !read_offset(entry, y)) {
    return false;
  }
  if (!entry.empty()) return false;
  auto size_ok = [](std::int64_t v) { return v >= 1 && v <= MAX_VIRTUAL_MONITOR_SIZE; };
  auto offset_ok = [](std::int64_t v) {
    return v >= -MAX_VIRTUAL_MONITOR_OFFSET && v <= MAX_VIRTUAL_MONITOR_OFFSET;
  };
  if (!size_ok(width) || !size_ok(height) || !offset_ok(x) || !offset_ok(y)) return false;
  rect = Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
              static_cast<std::int32_t>(x + width), static_cast<std::int32_t>(y + height)};
  return true;
}

Json point_json(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json input_json(const InputRecord& input) {
  Json record{{"type", input.type}};
  if (input.type == InputType::mouse) {
    record["flags"] = input.mouse.flags;
    record["dx"] = input.mouse.dx;
    record["dy"] = input.mouse.dy;
    record["mouseData"] = input.mouse.mouse_data;
  } else if (input.type == InputType::keyboard) {
    record["flags"] = input.keyboard.flags;
    record["wVk"] = input.keyboard.vk;
    record["wScan"] = input.keyboard.scan;
  }
  return record;
}

bool is_relative_move(const InputRecord& input) {
  return input.type == InputType::mouse && (input.mouse.flags & MOUSE_MOVE) != 0 &&
         (input.mouse.flags & MOUSE_ABSOLUTE) == 0;
}

Point centre(const Rect& r) {
  return Point{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

}  // namespace

std::int64_t steady_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<DisplayMonitor> parse_virtual_monitors(std::string_view text) {
  std::vector<DisplayMonitor> monitors;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    Rect rect;
    if (!parse_entry(entry, rect)) {
      throw PlatformError(std::string(VIRTUAL_MONITORS_ENV) + ": cannot read monitor '" +
                          std::string(entry) +
                          "'; expected WIDTHxHEIGHT+X+Y, for example 1920x1080+0+0");
    }
    DisplayMonitor monitor;
    monitor.rect = rect;
    monitor.work = rect;
    monitor.primary = monitors.empty();
    if (monitor.primary && rect.bottom - rect.top > VIRTUAL_TASKBAR_HEIGHT) {
      monitor.work.bottom -= VIRTUAL_TASKBAR_HEIGHT;
    }
    monitor.device_name = "\\\\.\\DISPLAY" + std::to_string(monitors.size() + 1);
    monitors.push_back(std::move(monitor));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return monitors;
}

VirtualDesktopConfig virtual_desktop_config(const EnvLookup& env) {
  VirtualDesktopConfig config;
  std::optional<std::string> layout = env(VIRTUAL_MONITORS_ENV);
  config.monitors =
      parse_virtual_monitors(layout && !layout->empty() ? *layout : DEFAULT_VIRTUAL_MONITORS);
  config.journal_path = env(VIRTUAL_JOURNAL_ENV).value_or("");
  config.journal_grabs = env(VIRTUAL_JOURNAL_GRABS_ENV).value_or("") == "1";
  config.still_picture = env(VIRTUAL_STILL_ENV).value_or("") == "1";
  return config;
}

VirtualDesktop::VirtualDesktop(VirtualDesktopConfig config)
    : _monitors(std::move(config.monitors)),
      _clock(config.clock ? std::move(config.clock) : MonotonicClock(steady_clock_ns)),
      _journal(config.journal_path),
      _journal_grabs(config.journal_grabs),
      _still_picture(config.still_picture) {
  if (_monitors.empty()) throw PlatformError("the virtual desktop needs at least one monitor");
  auto primary = std::find_if(_monitors.begin(), _monitors.end(),
                              [](const DisplayMonitor& m) { return m.primary; });
  _pointer = centre(primary != _monitors.end() ? primary->rect : _monitors.front().rect);
}

std::uint32_t VirtualDesktop::send_input(const std::vector<InputRecord>& inputs) {
  std::lock_guard lock(_mutex);
  for (const InputRecord& input : inputs) {
    if (is_relative_move(input)) {
      _pointer = _nearest_on_desktop(std::int64_t{_pointer.x} + input.mouse.dx,
                                     std::int64_t{_pointer.y} + input.mouse.dy);
    }
  }
  auto injected = static_cast<std::uint32_t>(inputs.size());
  if (_journal.enabled()) {
    Json record = _journal_record("send_input");
    Json& list = record["inputs"] = Json::array();
    for (const InputRecord& input : inputs) list.push_back(input_json(input));
    record["injected"] = injected;
    record["pointer"] = point_json(_pointer);
    _journal.append(record);
  }
  return injected;
}

std::int16_t VirtualDesktop::vk_key_scan(char16_t ch) { return us_layout_vk_key_scan(ch); }

std::uint32_t VirtualDesktop::vk_to_scan_code(std::uint16_t vk) {
  return us_layout_vk_to_scan_code(vk);
}

Point VirtualDesktop::get_cursor_pos() const {
  std::lock_guard lock(_mutex);
  return _pointer;
}

void VirtualDesktop::set_cursor_pos(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(_mutex);
  _pointer = _nearest_on_desktop(x, y);
  if (_journal.enabled()) {
    Json record = _journal_record("set_cursor_pos");
    record["x"] = x;
    record["y"] = y;
    record["pointer"] = point_json(_pointer);
    _journal.append(record);
  }
}

void VirtualDesktop::library_move_by(std::int32_t dx, std::int32_t dy) {
  std::lock_guard lock(_mutex);
  _pointer = _nearest_on_desktop(std::int64_t{_pointer.x} + dx, std::int64_t{_pointer.y} + dy);
  _append_library_line("mouse_move", Json{{"dx", dx}, {"dy", dy}});
}

void VirtualDesktop::library_operation(const char* call, Json fields) {
  std::lock_guard lock(_mutex);
  _append_library_line(call, std::move(fields));
}

void VirtualDesktop::_append_library_line(const char* call, Json fields) {
  if (!_journal.enabled()) return;
  Json record = _journal_record(call);
  for (const auto& item : fields.items()) record[item.key()] = item.value();
  record["pointer"] = point_json(_pointer);
  _journal.append(record);
}

void VirtualDesktop::note_grab(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) const {
  if (!_journal_grabs) return;
  std::lock_guard lock(_mutex);
  if (!_journal.enabled()) return;
  Json record = _journal_record("grab");
  record["area"] = Json::array({left, top, width, height});
  _journal.append(record);
}

Point VirtualDesktop::_nearest_on_desktop(std::int64_t x, std::int64_t y) const {
  // Distances can exceed 2^32 pixels, so they are compared as doubles.
  Point best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const DisplayMonitor& m : _monitors) {
    std::int64_t cx = std::clamp<std::int64_t>(x, m.rect.left, m.rect.right - 1);
    std::int64_t cy = std::clamp<std::int64_t>(y, m.rect.top, m.rect.bottom - 1);
    double ddx = static_cast<double>(cx - x);
    double ddy = static_cast<double>(cy - y);
    double distance = ddx * ddx + ddy * ddy;
    if (distance < best_distance) {
      best_distance = distance;
      best = Point{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
    }
  }
  return best;
}

Json VirtualDesktop::_journal_record(const char* call) const {
  return Json{{"ts_ns", _clock()}, {"call", call}};
}

}  // namespace corvane::platform
