#include "receiver/platform/x11/desktop.hpp"

#include <algorithm>

#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/monitor_layout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::platform::x11 {
namespace {

// How often the idle injection thread looks at the connection.
constexpr std::chrono::seconds LIVENESS_CHECK{1};
// VkKeyScanW's Shift bit in the high byte.
constexpr std::int16_t VK_SCAN_SHIFT = 0x100;

log::Logger logger() { return log::get("receiver.platform.x11"); }

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void press(Display* d, unsigned keycode, bool down) {
  XTestFakeKeyEvent(d, keycode, down ? True : False, CurrentTime);
}

void click_button(Display* d, unsigned button) {
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
}

bool has_keyboard_input(const std::vector<InputRecord>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [](const InputRecord& r) { return r.type == InputType::keyboard; });
}

}  // namespace

X11Desktop::X11Desktop()
    : _display(open_display()), _xkb_event_base(select_keymap_notices(_display.get())) {
  Display* d = _display.get();
  _spare = std::make_unique<SpareKeyRing>(d);
  if (_spare->size() == 0) {
    logger()->warn("The keyboard map has no unmapped keycode: characters it lacks cannot be typed");
  }
  {
    std::lock_guard lock(_mutex);
    _refresh_keyboard();
  }
  _worker = std::thread([this] {
    set_current_thread_name("x11 input");
    _run();
  });
}

X11Desktop::~X11Desktop() {
  {
    std::lock_guard lock(_mutex);
    _closing = true;
  }
  _wake.notify_all();
  _worker.join();
  std::lock_guard lock(_mutex);
  _keys.reset();
  if (display_lost()) {
    // Nothing to give back to a server that is gone.
    _spare.release();  // NOLINT(bugprone-unused-return-value): not to touch X
    return;
  }
  // What was still queued is dropped; keys held down are let go.
  _release_held();
  _restore_caps_lock();
  _spare.reset();
}

std::uint32_t X11Desktop::send_input(const std::vector<InputRecord>& inputs) {
  if (inputs.empty() || display_lost()) return 0;
  Lock lock(_mutex);
  if (_queue.empty() && !_busy) {
    std::size_t stopped = _inject(inputs, 0, lock);
    if (stopped < inputs.size()) {
      _defer(std::vector<InputRecord>(inputs.begin() + static_cast<std::ptrdiff_t>(stopped),
                                      inputs.end()));
      lock.unlock();
      _wake.notify_all();
    }
    return static_cast<std::uint32_t>(inputs.size());
  }
  if (_queued_inputs + inputs.size() > MAX_QUEUED_INPUTS) {
    logger()->warn("Input is arriving faster than it can be typed; {} input events dropped",
                   inputs.size());
    return 0;
  }
  _queue.push_back(Batch{inputs, std::nullopt, {}});
  _queued_inputs += inputs.size();
  lock.unlock();
  _wake.notify_all();
  return static_cast<std::uint32_t>(inputs.size());
}

void X11Desktop::_defer(std::vector<InputRecord> inputs) {
  Clock::time_point not_before = _deferred.value_or(Clock::time_point{});
  _deferred.reset();
  _queued_inputs += inputs.size();
  _queue.push_front(Batch{std::move(inputs), std::nullopt, not_before});
}

void X11Desktop::wait_idle() {
  Lock lock(_mutex);
  _wake.wait(lock, [this] { return _closing || (_queue.empty() && !_busy); });
}

void X11Desktop::_run() {
  Lock lock(_mutex);
  for (;;) {
    if (!_wake.wait_for(lock, LIVENESS_CHECK, [this] { return _closing || !_queue.empty(); })) {
      // Idle: a look at the connection, so that a server that went away is
      // noticed (and the receiver stopped) without waiting for input.
      if (!display_lost()) XPending(_display.get());
      continue;
    }
    if (_closing) return;
    Batch batch = std::move(_queue.front());
    _queue.pop_front();
    _queued_inputs -= batch.inputs.size();
    if (display_lost()) continue;
    _busy = true;
    _on_worker = true;
    if (batch.warp) {
      Display* d = _display.get();
      XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, batch.warp->x, batch.warp->y);
      XSync(d, False);
    } else if (_pause_until(batch.not_before, lock)) {
      _inject(batch.inputs, 0, lock);
    }
    _on_worker = false;
    _busy = false;
    _wake.notify_all();
  }
}

std::size_t X11Desktop::_inject(const std::vector<InputRecord>& inputs, std::size_t from,
                                Lock& lock) {
  if (has_keyboard_input(inputs)) _refresh_keyboard();
  std::size_t i = from;
  for (; i < inputs.size() && !_closing; ++i) {
    const InputRecord& input = inputs[i];
    if (input.type == InputType::mouse) {
      _mouse(input.mouse);
    } else if (input.type == InputType::keyboard) {
      _key(input.keyboard, lock);
      // This record starts again on the injection thread.
      if (_deferred) break;
    }
  }
  _restore_caps_lock();
  XFlush(_display.get());
  return i;
}

bool X11Desktop::_pause_until(Clock::time_point until, Lock& lock) {
  if (until <= Clock::now()) return !_closing;
  if (!_on_worker) {
    _deferred = until;
    return false;
  }
  // What is sent so far reaches the clients while this thread waits.
  XSync(_display.get(), False);
  return !_wake.wait_until(lock, until, [this] { return _closing; });
}

void X11Desktop::_refresh_keyboard() {
  Display* d = _display.get();
  XkbStateRec state{};
  // A round trip: the map notices the server sent before it are read next.
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) state = XkbStateRec{};
  _read_events();
  _caps_locked = (state.locked_mods & LockMask) != 0;
  if (_keymap_stale) {
    _keymap_stale = false;
    _spare->rescan();
    _keys.reset();
    logger()->info("The keyboard map changed; keys are looked up in the new one");
  }
  if (!_keys || _keys->group() != state.group) {
    _keys = std::make_unique<KeyTable>(d, state.group,
                                       [this](std::uint8_t code) { return _spare->owns(code); });
  }
}

void X11Desktop::_read_events() {
  Display* d = _display.get();
  // A change to the spare keys alone is the ring's own.
  auto foreign = [this](int first, int count) {
    for (int code = first; code < first + count; ++code) {
      if (code > 255 || !_spare->owns(static_cast<std::uint8_t>(code))) return true;
    }
    return false;
  };
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MappingNotify) {
      if (event.xmapping.request == MappingKeyboard &&
          foreign(event.xmapping.first_keycode, event.xmapping.count)) {
        _keymap_stale = true;
      }
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (_xkb_event_base >= 0 && event.type == _xkb_event_base) {
      const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
      if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
        _keymap_stale = true;
      } else if (xkb.any.xkb_type == XkbMapNotify) {
        const XkbMapNotifyEvent& map = xkb.map;
        bool syms =
            (map.changed & XkbKeySymsMask) != 0 && foreign(map.first_key_sym, map.num_key_syms);
        bool types = (map.changed & XkbKeyTypesMask) != 0 && !(map.changed & XkbKeySymsMask);
        if (syms || types) _keymap_stale = true;
      }
    }
  }
}

void X11Desktop::_clear_caps_lock() {
  if (!_caps_locked || _caps_cleared) return;
  XkbLockModifiers(_display.get(), XkbUseCoreKbd, LockMask, 0);
  _caps_cleared = true;
}

void X11Desktop::_restore_caps_lock() {
  if (!_caps_cleared) return;
  XkbLockModifiers(_display.get(), XkbUseCoreKbd, LockMask, LockMask);
  _caps_cleared = false;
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

std::optional<X11Desktop::HeldKey> X11Desktop::_spare_key(KeySymbol keysym, Lock& lock) {
  if (std::uint8_t code = _spare->find(keysym)) {
    // A slot remapped on the calling thread, whose settling time the
    // injection thread waited out before coming back here.
    return HeldKey{code, false};
  }
  if (_spare->size() == 0) return std::nullopt;
  // Let the events that used the slot's old keysym reach their clients.
  if (!_pause_until(_spare->free_at(), lock)) return std::nullopt;
  std::uint8_t code = _spare->remap(keysym);
  if (code == 0) return std::nullopt;
  // Clients are given a moment to read the new map before the key reaches
  // them.
  if (!_pause_until(Clock::now() + REMAP_SETTLE, lock)) return std::nullopt;
  return HeldKey{code, false};
}

std::optional<X11Desktop::HeldKey> X11Desktop::_key_for_character(KeySymbol keysym, Lock& lock) {
  if (std::optional<KeyPlace> place = _keys->in_active_group(keysym)) {
    return HeldKey{place->keycode, place->shifted};
  }
  return _spare_key(keysym, lock);
}

void X11Desktop::_key(const KeyboardInput& k, Lock& lock) {
  bool up = (k.flags & KEY_UP) != 0;
  if (k.flags & KEY_UNICODE) {
    _unicode(k.scan, up, lock);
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
  // The active group's key, else a spare key carrying the keysym: shortcuts
  // name Latin keys (Ctrl+C), and desktops match them by keysym, so they
  // work on a layout without Latin letters or with another group active.
  std::optional<HeldKey> key;
  std::optional<KeyPlace> place = _keys->in_active_group(keysym);
  if (place && !place->shifted) {
    key = HeldKey{place->keycode, false};
  } else {
    key = _spare_key(keysym, lock);
  }
  if (!key) return;
  press(d, key->keycode, !up);
  if (!up) _held_vks[k.vk] = HeldKey{key->keycode, false};
}

void X11Desktop::_unicode(std::uint16_t unit, bool up, Lock& lock) {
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
    _code_point(cp, up, lock);
    return;
  }
  _pending_high = 0;
  _code_point(u, up, lock);
}

void X11Desktop::_code_point(char32_t cp, bool up, Lock& lock) {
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
  std::optional<HeldKey> key = _key_for_character(keysym, lock);
  if (!key) return;
  // A character is typed as itself, whatever the state of Caps Lock.
  _clear_caps_lock();
  if (key->shifted && shift != 0) press(d, shift, true);
  press(d, key->keycode, true);
  _held_characters[cp] = *key;
}

void X11Desktop::_release_held() {
  Display* d = _display.get();
  unsigned shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const auto& [cp, key] : _held_characters) {
    press(d, key.keycode, false);
    if (key.shifted && shift != 0) press(d, shift, false);
  }
  for (const auto& [vk, key] : _held_vks) press(d, key.keycode, false);
  _held_characters.clear();
  _held_vks.clear();
  XSync(d, False);
}

std::int16_t X11Desktop::vk_key_scan(char16_t ch) {
  if (is_high_surrogate(ch) || is_low_surrogate(ch)) return -1;
  KeySymbol keysym = keysym_for_code_point(ch);
  if (keysym == 0 || display_lost()) return -1;
  std::lock_guard lock(_mutex);
  _refresh_keyboard();
  std::optional<KeyPlace> place = _keys->in_active_group(keysym);
  if (!place) {
    // A Latin letter or digit names its virtual key even where the active
    // group lacks it, as shortcuts and macros use them; the key then types
    // it through a spare key.
    std::uint16_t vk = vk_for_keysym(keysym);
    bool latin =
        (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9');
    if (!latin || vk == 0) return -1;
    return static_cast<std::int16_t>(vk | (ch >= u'A' && ch <= u'Z' ? VK_SCAN_SHIFT : 0));
  }
  // The virtual key is the one of the key's Latin symbol, as a Windows
  // layout numbers its keys.
  std::uint16_t vk = vk_for_keysym(_keys->base_keysym(place->keycode));
  if (vk == 0) return -1;
  return static_cast<std::int16_t>(vk | (place->shifted ? VK_SCAN_SHIFT : 0));
}

Point X11Desktop::get_cursor_pos() {
  if (display_lost()) return Point{};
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
  if (display_lost()) return;
  {
    std::lock_guard lock(_mutex);
    if (!_queue.empty() || _busy) {
      // After the input before it.
      _queue.push_back(Batch{{}, Point{x, y}});
    } else {
      Display* d = _display.get();
      XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
      // Waits until the server has moved the pointer, so that input sent
      // next on another connection (the fallback library's) lands where it
      // now is.
      XSync(d, False);
      return;
    }
  }
  _wake.notify_all();
}

std::vector<DisplayMonitor> X11Desktop::monitors() {
  if (display_lost()) return {};
  std::lock_guard lock(_mutex);
  return read_monitors(_display.get());
}

}  // namespace corvane::platform::x11
