/*
 * Turns each input operation into a list of InputRecord values and passes it to the input API
 * through _send. Button and key names are resolved first; a key then goes out by its virtual-key
 * code, joined in physical mode by a scan code where there is one, while text goes out as UTF-16
 * units with no key code. Scrolling is the operation that carries state from call to call: its
 * amounts pass through two wheel remainders, one for each axis.
 */
#include "receiver/input/sendinput_driver.hpp"

#include <cmath>
#include <stdexcept>

#include "receiver/input/keys.hpp"
#include "receiver/input/scan_codes.hpp"
#include "receiver/input/utf16.hpp"

namespace corvane::input {
namespace {

using namespace corvane::platform;

constexpr double TWO_POW_32 = 4294967296.0;

struct ButtonFlags {
  std::uint32_t down;
  std::uint32_t up;
};

ButtonFlags button_flags(const std::string& name) {
  switch (resolve_button(name)) {
    case MouseButton::right: return {MOUSE_RIGHT_DOWN, MOUSE_RIGHT_UP};
    case MouseButton::middle: return {MOUSE_MIDDLE_DOWN, MOUSE_MIDDLE_UP};
    case MouseButton::left: break;
  }
  return {MOUSE_LEFT_DOWN, MOUSE_LEFT_UP};
}

InputRecord mouse_event(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0,
                        std::uint32_t data = 0) {
  InputRecord input;
  input.type = InputType::mouse;
  input.mouse = MouseInput{dx, dy, data, flags, 0, 0};
  return input;
}

InputRecord key_event(std::uint16_t vk, std::uint16_t scan = 0, std::uint32_t flags = 0) {
  InputRecord input;
  input.type = InputType::keyboard;
  input.keyboard = KeyboardInput{vk, scan, flags, 0, 0};
  return input;
}

void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be finite");
}

// Truncates toward zero, holding values beyond the 32-bit range at its limits.
std::int32_t truncate_to_int32(double value) {
  double t = std::trunc(value);
  // Both limits are tested before the cast, which is undefined for a double outside the 32-bit
  // range.
  if (t <= -2147483648.0) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(t);
}

// A whole wheel amount as mouseData: the amount modulo 2^32, so -120 goes in
// as 0xFFFFFF88.
std::uint32_t wheel_data(double whole_amount) {
  // fmod keeps the sign of the amount, so a negative result is lifted by 2^32: -120 becomes
  // 4294967176. The amount must be whole, because a tiny negative fraction would round up to 2^32
  // itself and no longer fit.
  double m = std::fmod(whole_amount, TWO_POW_32);
  if (m < 0) m += TWO_POW_32;
  return static_cast<std::uint32_t>(m);
}

// Each UTF-16 unit gets its own press and release, so a character stored as a surrogate pair makes
// four events.
std::vector<InputRecord> unicode_events(const std::u16string& units) {
  std::vector<InputRecord> events;
  events.reserve(units.size() * 2);
  for (char16_t unit : units) {
    // With KEY_UNICODE the scan field carries the text unit and the virtual key must be 0.
    events.push_back(key_event(0, unit, KEY_UNICODE));
    events.push_back(key_event(0, unit, KEY_UNICODE | KEY_UP));
  }
  return events;
}

}  // namespace

SendInputDriver::SendInputDriver(std::shared_ptr<platform::InputApi> api)
    : _api(std::move(api)), _logger(log::get("receiver.input.sendinput_driver")) {
  // Tests the member, because the parameter has already been moved from.
  if (!_api) throw platform::PlatformError("SendInputDriver needs an input API");
  _logger->info("SendInputDriver initialized (direct Win32 SendInput)");
}

void SendInputDriver::move(double dx, double dy) {
  require_finite(dx, "move dx");
  require_finite(dy, "move dy");
  _send({mouse_event(MOUSE_MOVE, truncate_to_int32(dx), truncate_to_int32(dy))});
}

void SendInputDriver::click(const std::string& button) {
  ButtonFlags flags = button_flags(button);
  _send({mouse_event(flags.down), mouse_event(flags.up)});
}

void SendInputDriver::double_click(const std::string& button) {
  ButtonFlags flags = button_flags(button);
  _send({mouse_event(flags.down), mouse_event(flags.up), mouse_event(flags.down),
         mouse_event(flags.up)});
}

void SendInputDriver::button_down(const std::string& button) {
  _send({mouse_event(button_flags(button).down)});
}

void SendInputDriver::button_up(const std::string& button) {
  _send({mouse_event(button_flags(button).up)});
}

void SendInputDriver::scroll(double dx, double dy) {
  require_finite(dx, "scroll dx");
  require_finite(dy, "scroll dy");
  // Both remainders are updated before anything is sent. A dy of 0.5 sends nothing at first; a
  // second 0.5 completes one unit, which then goes out.
  double vertical = _wheel_v.add(dy);
  double horizontal = _wheel_h.add(dx);
  if (vertical != 0) _send({mouse_event(MOUSE_WHEEL_VERTICAL, 0, 0, wheel_data(vertical))});
  if (horizontal != 0) {
    _send({mouse_event(MOUSE_WHEEL_HORIZONTAL, 0, 0, wheel_data(horizontal))});
  }
}

void SendInputDriver::key_tap(const std::string& key, KeyMode mode) {
  if (auto vk = _resolve_key(key)) {
    _send({_key_event(*vk, false, mode), _key_event(*vk, true, mode)});
  } else if (single_character(key)) {
    // A character without a virtual key on this layout is typed as text, and the mode plays no
    // part. An unknown longer name sends nothing.
    _send(unicode_events(utf8_to_utf16(key)));
  }
}

void SendInputDriver::key_down(const std::string& key, KeyMode mode) {
  // There is no text fallback as in key_tap, so a character without a virtual key sends nothing.
  if (auto vk = _resolve_key(key)) _send({_key_event(*vk, false, mode)});
}

void SendInputDriver::key_up(const std::string& key, KeyMode mode) {
  if (auto vk = _resolve_key(key)) _send({_key_event(*vk, true, mode)});
}

void SendInputDriver::key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  std::vector<std::uint16_t> codes;
  for (const std::string& key : keys) {
    // Keys that do not resolve are left out, and the rest of the combination is still sent.
    if (auto vk = _resolve_key(key)) codes.push_back(*vk);
  }
  if (codes.empty()) return;
  std::vector<InputRecord> events;
  events.reserve(codes.size() * 2);
  for (std::uint16_t vk : codes) events.push_back(_key_event(vk, false, mode));
  // Released in reverse, so that a modifier named first is held around the other keys: ctrl and c
  // give ctrl down, c down, c up, ctrl up.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    events.push_back(_key_event(*it, true, mode));
  }
  _send(events);
}

void SendInputDriver::type_string(const std::string& text) {
  if (text.empty()) return;
  _send(unicode_events(utf8_to_utf16(text)));
}

std::optional<std::uint16_t> SendInputDriver::_resolve_key(const std::string& key) {
  KeyLookup lookup = lookup_key(key);
  switch (lookup.kind) {
    // A named key skips the layout query that a literal character needs.
    case KeyLookup::Kind::named: return lookup.vk;
    case KeyLookup::Kind::character: {
      // A character beyond the Basic Multilingual Plane has no virtual key.
      if (lookup.character > 0xFFFF) return std::nullopt;
      std::int16_t scan = _api->vk_key_scan(static_cast<char16_t>(lookup.character));
      // -1 means that the layout has no key for the character. It must be tested before the mask
      // below, which would turn it into key 0xFF. On a US layout "A" gives 0x0141, and the mask
      // leaves 0x41.
      if (scan == -1) return std::nullopt;
      // The high byte holds the Shift/Ctrl/Alt state the character needs;
      // only the key itself is pressed.
      return static_cast<std::uint16_t>(scan & 0xFF);
    }
    case KeyLookup::Kind::unknown: break;
  }
  // Reached for unknown names; a character without a virtual key has returned above without a
  // warning.
  warn_unknown_key(_logger, key);
  return std::nullopt;
}

InputRecord SendInputDriver::_key_event(std::uint16_t vk, bool up, KeyMode mode) {
  std::uint32_t up_flag = up ? KEY_UP : 0;
  if (mode == KeyMode::physical) {
    // For the right arrow, vk 0x27, a bare layout code of 0x4D goes out as 0x4D with KEY_EXTENDED.
    // Without a scan code, control falls through to the plain virtual-key event, as it does in the
    // other mode.
    if (auto scan = scan_code_for(vk, _api->vk_to_scan_code(vk))) {
      return key_event(vk, scan->code,
                       KEY_SCANCODE | (scan->extended ? KEY_EXTENDED : 0) | up_flag);
    }
  }
  return key_event(vk, 0, up_flag);
}

void SendInputDriver::_send(const std::vector<InputRecord>& inputs) { _api->send_input(inputs); }

}  // namespace corvane::input
