#include "receiver/platform/x11/desktop.hpp"

#include <algorithm>

#include "receiver/log.hpp"
#include "receiver/platform/x11/monitor_layout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::platform::x11 {
namespace {

// VkKeyScanW's Shift bit in the high byte.
constexpr std::int16_t VK_SCAN_SHIFT = 0x100;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void press(Display* d, unsigned keycode, bool down) {
  XTestFakeKeyEvent(d, keycode, down ? True : False, CurrentTime);
}

void click_button(Display* d, unsigned button) {
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
}

}  // namespace

X11Desktop::X11Desktop() : _display(open_display()) {
  _spare = std::make_unique<SpareKeyRing>(_display.get());
  if (_spare->size() == 0) {
    log::get("receiver.platform.x11")
        ->warn("The keyboard map has no unmapped keycode: characters it lacks cannot be typed");
  }
}

X11Desktop::~X11Desktop() {
  std::lock_guard lock(_mutex);
  _spare.reset();
}

std::uint32_t X11Desktop::send_input(const std::vector<InputRecord>& inputs) {
  std::lock_guard lock(_mutex);
  for (const InputRecord& input : inputs) {
    if (input.type == InputType::mouse) {
      _mouse(input.mouse);
    } else if (input.type == InputType::keyboard) {
      _key(input.keyboard);
    }
  }
  XFlush(_display.get());
  return static_cast<std::uint32_t>(inputs.size());
}

void X11Desktop::_mouse(const MouseInput& m) {
  Display* d = _display.get();
  if (m.flags & MOUSE_MOVE) {
    if (m.flags & MOUSE_ABSOLUTE) {
      // Normalised 0..65535 over the screen.
      int screen = DefaultScreen(d);
      auto scale = [](std::int32_t v, int size) {
        return static_cast<int>(static_cast<std::int64_t>(std::clamp(v, 0, 65535)) * (size - 1) /
                                65535);
      };
      XTestFakeMotionEvent(d, -1, scale(m.dx, DisplayWidth(d, screen)),
                           scale(m.dy, DisplayHeight(d, screen)), CurrentTime);
    } else {
      XTestFakeRelativeMotionEvent(d, m.dx, m.dy, CurrentTime);
    }
  }
  constexpr std::pair<std::uint32_t, std::pair<unsigned, bool>> BUTTONS[] = {
      {MOUSE_LEFT_DOWN, {1, true}}, {MOUSE_LEFT_UP, {1, false}},    {MOUSE_RIGHT_DOWN, {3, true}},
      {MOUSE_RIGHT_UP, {3, false}}, {MOUSE_MIDDLE_DOWN, {2, true}}, {MOUSE_MIDDLE_UP, {2, false}},
  };
  for (const auto& [flag, action] : BUTTONS) {
    if (m.flags & flag) {
      XTestFakeButtonEvent(d, action.first, action.second ? True : False, CurrentTime);
    }
  }
  auto amount = static_cast<std::int32_t>(m.mouse_data);
  if (m.flags & MOUSE_WHEEL_VERTICAL) {
    _wheel(_wheel_vertical, amount, WHEEL_UP_BUTTON, WHEEL_DOWN_BUTTON);
  }
  if (m.flags & MOUSE_WHEEL_HORIZONTAL) {
    _wheel(_wheel_horizontal, amount, WHEEL_RIGHT_BUTTON, WHEEL_LEFT_BUTTON);
  }
}

void X11Desktop::_wheel(WheelRemainder& remainder, std::int32_t amount, unsigned positive,
                        unsigned negative) {
  // X knows whole notches only; what is short of one waits for more.
  const auto notches = static_cast<std::int64_t>(remainder.add(amount));
  unsigned button = notches > 0 ? positive : negative;
  for (std::int64_t i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    click_button(_display.get(), button);
  }
}

std::optional<X11Desktop::HeldKey> X11Desktop::_key_for(KeySymbol keysym) {
  Display* d = _display.get();
  KeyCode code = XKeysymToKeycode(d, keysym);
  if (code != 0 && !_spare->owns(code)) {
    for (int level = 0; level < 2; ++level) {
      if (XkbKeycodeToKeysym(d, code, 0, level) == keysym) return HeldKey{code, level == 1};
    }
  }
  std::uint8_t spare = _spare->keycode_for(keysym);
  if (spare == 0) return std::nullopt;
  return HeldKey{spare, false};
}

void X11Desktop::_key(const KeyboardInput& k) {
  bool up = (k.flags & KEY_UP) != 0;
  if (k.flags & KEY_UNICODE) {
    _unicode(k.scan, up);
    return;
  }
  Display* d = _display.get();
  if (up) {
    auto held = _held_vks.find(k.vk);
    if (held != _held_vks.end()) {
      press(d, held->second.keycode, false);
      _held_vks.erase(held);
      return;
    }
  }
  KeySymbol keysym = keysym_for_vk(k.vk);
  if (keysym == 0) return;
  std::optional<HeldKey> key = _key_for(keysym);
  if (!key) return;
  press(d, key->keycode, !up);
  if (!up) _held_vks[k.vk] = HeldKey{key->keycode, false};
}

void X11Desktop::_unicode(std::uint16_t unit, bool up) {
  auto u = static_cast<char16_t>(unit);
  if (is_high_surrogate(u)) {
    // Its low surrogate completes the character.
    if (!up) _pending_high = u;
    return;
  }
  if (is_low_surrogate(u)) {
    if (_pending_high == 0) return;
    char32_t cp = 0x10000 + ((static_cast<char32_t>(_pending_high) - 0xD800) << 10) +
                  (static_cast<char32_t>(u) - 0xDC00);
    if (up) _pending_high = 0;
    _code_point(cp, up);
    return;
  }
  _pending_high = 0;
  _code_point(u, up);
}

void X11Desktop::_code_point(char32_t cp, bool up) {
  Display* d = _display.get();
  unsigned shift = XKeysymToKeycode(d, XK_Shift_L);
  if (up) {
    auto held = _held_characters.find(cp);
    if (held == _held_characters.end()) return;
    press(d, held->second.keycode, false);
    if (held->second.shifted && shift != 0) press(d, shift, false);
    _held_characters.erase(held);
    return;
  }
  KeySymbol keysym = keysym_for_code_point(cp);
  if (keysym == 0) return;
  std::optional<HeldKey> key = _key_for(keysym);
  if (!key) return;
  if (key->shifted && shift != 0) press(d, shift, true);
  press(d, key->keycode, true);
  _held_characters[cp] = *key;
}

std::int16_t X11Desktop::vk_key_scan(char16_t ch) {
  if (is_high_surrogate(ch) || is_low_surrogate(ch)) return -1;
  KeySymbol keysym = keysym_for_code_point(ch);
  if (keysym == 0) return -1;
  std::lock_guard lock(_mutex);
  Display* d = _display.get();
  KeyCode code = XKeysymToKeycode(d, keysym);
  if (code == 0 || _spare->owns(code)) return -1;
  for (int level = 0; level < 2; ++level) {
    if (XkbKeycodeToKeysym(d, code, 0, level) != keysym) continue;
    // The virtual key is the one of the key's unshifted symbol.
    std::uint16_t vk = vk_for_keysym(XkbKeycodeToKeysym(d, code, 0, 0));
    if (vk == 0) return -1;
    return static_cast<std::int16_t>(vk | (level == 1 ? VK_SCAN_SHIFT : 0));
  }
  return -1;
}

Point X11Desktop::get_cursor_pos() {
  std::lock_guard lock(_mutex);
  Display* d = _display.get();
  Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                &mask);
  return Point{root_x, root_y};
}

void X11Desktop::set_cursor_pos(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(_mutex);
  Display* d = _display.get();
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  // Waits until the server has moved the pointer, so that input sent next
  // on another connection (the fallback library's) lands where it now is.
  XSync(d, False);
}

std::vector<DisplayMonitor> X11Desktop::monitors() {
  std::lock_guard lock(_mutex);
  return read_monitors(_display.get());
}

}  // namespace corvane::platform::x11
