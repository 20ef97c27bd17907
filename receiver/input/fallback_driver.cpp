#include "receiver/input/fallback_driver.hpp"

#include <cmath>
#include <stdexcept>
#include <thread>

#include "receiver/input/keys.hpp"
#include "receiver/platform/input.hpp"  // PlatformError

namespace corvane::input {
namespace {

using platform::LibraryKey;
using platform::NamedKey;
using platform::PointerButton;

constexpr double WHEEL_UNITS_PER_NOTCH = 120.0;

// The library's key for each physical key of the vocabulary, by the
// virtual-key code the vocabulary gives it.
std::optional<NamedKey> named_key_for(std::uint16_t vk) {
  if (vk >= 0x70 && vk <= 0x7B) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (vk - 0x70));
  }
  switch (vk) {
    case 0xA2: return NamedKey::ctrl_l;
    case 0xA3: return NamedKey::ctrl_r;
    case 0xA4: return NamedKey::alt_l;
    case 0xA5: return NamedKey::alt_r;
    case 0xA0: return NamedKey::shift_l;
    case 0xA1: return NamedKey::shift_r;
    case 0x5B: return NamedKey::super_l;
    case 0x0D: return NamedKey::enter;
    case 0x09: return NamedKey::tab;
    case 0x1B: return NamedKey::escape;
    case 0x08: return NamedKey::backspace;
    case 0x2E: return NamedKey::delete_;
    case 0x2D: return NamedKey::insert;
    case 0x24: return NamedKey::home;
    case 0x23: return NamedKey::end;
    case 0x21: return NamedKey::page_up;
    case 0x22: return NamedKey::page_down;
    case 0x26: return NamedKey::up;
    case 0x28: return NamedKey::down;
    case 0x25: return NamedKey::left;
    case 0x27: return NamedKey::right;
    case 0x20: return NamedKey::space;
    case 0x14: return NamedKey::caps_lock;
    case 0x90: return NamedKey::num_lock;
    case 0x91: return NamedKey::scroll_lock;
    case 0x2C: return NamedKey::print_screen;
    case 0x13: return NamedKey::pause;
    case 0x5D: return NamedKey::menu;
    case 0xB3: return NamedKey::media_play_pause;
    case 0xB0: return NamedKey::media_next;
    case 0xB1: return NamedKey::media_previous;
    case 0xB2: return NamedKey::media_stop;
    case 0xAF: return NamedKey::volume_up;
    case 0xAE: return NamedKey::volume_down;
    case 0xAD: return NamedKey::volume_mute;
    default: return std::nullopt;
  }
}

void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be finite");
}

// Truncates toward zero, holding values beyond the 32-bit range at its limits.
std::int32_t truncate_to_int32(double value) {
  double t = std::trunc(value);
  if (t <= -2147483648.0) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(t);
}

// Releases `keys` in reverse order of pressing; what it needs is shared, so
// that it still works after the driver is gone.
std::function<void()> release_in_reverse(std::shared_ptr<platform::KeyboardController> keyboard,
                                         std::vector<LibraryKey> keys) {
  return [keyboard = std::move(keyboard), keys = std::move(keys)] {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) keyboard->release(*it);
  };
}

}  // namespace

FallbackDriver::FallbackDriver(platform::Platform& platform)
    : FallbackDriver(platform.make_mouse_controller(), platform.make_keyboard_controller()) {}

FallbackDriver::FallbackDriver(std::shared_ptr<platform::MouseController> mouse,
                               std::shared_ptr<platform::KeyboardController> keyboard)
    : _mouse(std::move(mouse)),
      _keyboard(std::move(keyboard)),
      _logger(log::get("receiver.input.fallback_driver")),
      _wheel_h(WHEEL_UNITS_PER_NOTCH),
      _wheel_v(WHEEL_UNITS_PER_NOTCH) {
  if (!_mouse || !_keyboard) throw platform::PlatformError("FallbackDriver needs both controllers");
  _logger->info("FallbackDriver initialized (input library fallback)");
}

void FallbackDriver::move(double dx, double dy) {
  require_finite(dx, "move dx");
  require_finite(dy, "move dy");
  _mouse->move_by(truncate_to_int32(dx), truncate_to_int32(dy));
}

void FallbackDriver::click(const std::string& button) { _mouse->click(_resolve_button(button), 1); }

void FallbackDriver::double_click(const std::string& button) {
  _mouse->click(_resolve_button(button), 2);
}

void FallbackDriver::button_down(const std::string& button) {
  _mouse->press(_resolve_button(button));
}

void FallbackDriver::button_up(const std::string& button) {
  _mouse->release(_resolve_button(button));
}

void FallbackDriver::scroll(double dx, double dy) {
  require_finite(dx, "scroll dx");
  require_finite(dy, "scroll dy");
  double horizontal = _wheel_h.add(dx);
  double vertical = _wheel_v.add(dy);
  if (horizontal != 0 || vertical != 0) {
    _mouse->scroll(truncate_to_int32(horizontal), truncate_to_int32(vertical));
  }
}

double FallbackDriver::vertical_remainder() const {
  return _wheel_v.pending() / WHEEL_UNITS_PER_NOTCH;
}

double FallbackDriver::horizontal_remainder() const {
  return _wheel_h.pending() / WHEEL_UNITS_PER_NOTCH;
}

void FallbackDriver::key_tap(const std::string& key, KeyMode) {
  if (auto resolved = _resolve_key(key)) {
    _keyboard->press(*resolved);
    _keyboard->release(*resolved);
  }
}

void FallbackDriver::key_down(const std::string& key, KeyMode) {
  if (auto resolved = _resolve_key(key)) _keyboard->press(*resolved);
}

void FallbackDriver::key_up(const std::string& key, KeyMode) {
  if (auto resolved = _resolve_key(key)) _keyboard->release(*resolved);
}

void FallbackDriver::key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  HeldKeys held = press_key_combo(keys, mode);
  std::this_thread::sleep_for(held.hold());
  held.release();
}

HeldKeys FallbackDriver::press_key_combo(const std::vector<std::string>& keys, KeyMode) {
  std::vector<LibraryKey> kept;
  for (const std::string& key : keys) {
    if (auto resolved = _resolve_key(key)) kept.push_back(*resolved);
  }
  // Each key counts as held from the moment it is pressed: should a later
  // press fail, the ones before it are still let go.
  std::vector<LibraryKey> pressed;
  pressed.reserve(kept.size());
  try {
    for (const LibraryKey& key : kept) {
      _keyboard->press(key);
      pressed.push_back(key);
    }
  } catch (...) {
    HeldKeys partial(KEY_COMBO_HOLD, release_in_reverse(_keyboard, std::move(pressed)));
    throw;
  }
  return HeldKeys(KEY_COMBO_HOLD, release_in_reverse(_keyboard, std::move(pressed)));
}

void FallbackDriver::type_string(const std::string& text) { _keyboard->type(text); }

PointerButton FallbackDriver::_resolve_button(const std::string& button) {
  if (auto known = button_from_name(button)) {
    switch (*known) {
      case MouseButton::right: return PointerButton::right;
      case MouseButton::middle: return PointerButton::middle;
      case MouseButton::left: break;
    }
    return PointerButton::left;
  }
  _logger->warn("Unknown button '{}', defaulting to left", log::safe(button));
  return PointerButton::left;
}

std::optional<LibraryKey> FallbackDriver::_resolve_key(const std::string& key) {
  KeyLookup lookup = lookup_key(key);
  switch (lookup.kind) {
    case KeyLookup::Kind::named:
      if (auto named = named_key_for(lookup.vk)) return LibraryKey::of(*named);
      break;
    case KeyLookup::Kind::character: return LibraryKey::of(lookup.character);
    case KeyLookup::Kind::unknown: break;
  }
  warn_unknown_key(_logger, key);
  return std::nullopt;
}

}  // namespace corvane::input
