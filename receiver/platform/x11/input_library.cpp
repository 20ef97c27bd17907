// libxdo sends through XTest to whatever has the focus (CURRENTWINDOW). A
// key goes to it by keysym name: a named key as its X keysym, a character
// as the keysym that types it; libxdo finds the keycode and the modifiers,
// and binds a spare keycode for a keysym the keymap lacks. The wheel is
// clicks of buttons 4 to 7, one per notch.
#include "receiver/platform/x11/input_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "receiver/platform/input.hpp"
#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/keysyms.hpp"
#include "receiver/platform/x11/xdo_session.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
extern "C" {
#include <xdo.h>
}

namespace corvane::platform::x11 {

namespace {

// No pause between the events of a click, a key or a text: the X server
// keeps their order, and the event loop must not wait.
constexpr useconds_t NO_DELAY = 0;
// libxdo types a key the keymap lacks on a spare keycode that it maps for
// that key alone and unmaps right after; X clients read the new map only
// when they get to its notice, so the key is held this long to let them
// read the map before it changes again. libxdo suggests 12 ms; a busy
// client took longer and typed the next character in its place.
constexpr useconds_t SPARE_KEY_DELAY = 40000;

int x_button(PointerButton button) {
  switch (button) {
    case PointerButton::middle: return 2;
    case PointerButton::right: return 3;
    case PointerButton::left: break;
  }
  return 1;
}

KeySymbol named_keysym(NamedKey key) {
  if (key >= NamedKey::f1 && key <= NamedKey::f12) {
    return XK_F1 + static_cast<KeySymbol>(static_cast<int>(key) - static_cast<int>(NamedKey::f1));
  }
  switch (key) {
    case NamedKey::ctrl_l: return XK_Control_L;
    case NamedKey::ctrl_r: return XK_Control_R;
    case NamedKey::alt_l: return XK_Alt_L;
    case NamedKey::alt_r: return XK_Alt_R;
    case NamedKey::shift_l: return XK_Shift_L;
    case NamedKey::shift_r: return XK_Shift_R;
    case NamedKey::super_l: return XK_Super_L;
    case NamedKey::enter: return XK_Return;
    case NamedKey::tab: return XK_Tab;
    case NamedKey::escape: return XK_Escape;
    case NamedKey::backspace: return XK_BackSpace;
    case NamedKey::delete_: return XK_Delete;
    case NamedKey::insert: return XK_Insert;
    case NamedKey::home: return XK_Home;
    case NamedKey::end: return XK_End;
    case NamedKey::page_up: return XK_Prior;
    case NamedKey::page_down: return XK_Next;
    case NamedKey::up: return XK_Up;
    case NamedKey::down: return XK_Down;
    case NamedKey::left: return XK_Left;
    case NamedKey::right: return XK_Right;
    case NamedKey::space: return XK_space;
    case NamedKey::caps_lock: return XK_Caps_Lock;
    case NamedKey::num_lock: return XK_Num_Lock;
    case NamedKey::scroll_lock: return XK_Scroll_Lock;
    case NamedKey::print_screen: return XK_Print;
    case NamedKey::pause: return XK_Pause;
    case NamedKey::menu: return XK_Menu;
    case NamedKey::media_play_pause: return XF86XK_AudioPlay;
    case NamedKey::media_next: return XF86XK_AudioNext;
    case NamedKey::media_previous: return XF86XK_AudioPrev;
    case NamedKey::media_stop: return XF86XK_AudioStop;
    case NamedKey::volume_up: return XF86XK_AudioRaiseVolume;
    case NamedKey::volume_down: return XF86XK_AudioLowerVolume;
    case NamedKey::volume_mute: return XF86XK_AudioMute;
    default: return 0;
  }
}

// The keysym name libxdo reads for the key ("Control_L", "a", "eacute",
// "U1F600"); empty for a character that no keysym types.
std::string keysym_name(const LibraryKey& key) {
  KeySymbol keysym =
      key.is_character ? keysym_for_code_point(key.character) : named_keysym(key.named);
  if (keysym == 0) return {};
  if (const char* name = XKeysymToString(keysym)) return name;
  // Unicode keysyms without a name of their own.
  char text[16];
  std::snprintf(text, sizeof text, "U%04X", static_cast<unsigned>(keysym & 0xFFFFFF));
  return text;
}

// The length of the UTF-8 sequence at the start of `text` and its code
// point; a malformed sequence is one byte of U+FFFD.
std::pair<std::size_t, char32_t> next_code_point(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  char32_t cp = length == 1   ? lead
                : length == 2 ? lead & 0x1F
                : length == 3 ? lead & 0x0F
                              : lead & 0x07;
  bool valid = length != 0 && length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    auto next = static_cast<unsigned char>(text[k]);
    valid = (next & 0xC0) == 0x80;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, 0xFFFD};
  return {length, cp};
}

// Whether libxdo has a key for the keysym in the active group (it then
// needs no spare keycode).
bool on_keymap(xdo_t* xdo, KeySymbol keysym) {
  if (keysym == 0) return false;
  for (int i = 0; i < xdo->charcodes_len; ++i) {
    if (xdo->charcodes[i].symbol == keysym) return true;
  }
  return false;
}

// Runs `call` with Caps Lock off, so that characters keep their case, and
// turns it back on after.
template <typename Call>
int with_caps_lock_off(xdo_t* xdo, Call call) {
  XkbStateRec state{};
  XkbGetState(xdo->xdpy, XkbUseCoreKbd, &state);
  bool locked = (state.locked_mods & LockMask) != 0;
  if (locked) XkbLockModifiers(xdo->xdpy, XkbUseCoreKbd, LockMask, 0);
  int result = call();
  if (locked) {
    XkbLockModifiers(xdo->xdpy, XkbUseCoreKbd, LockMask, LockMask);
    XFlush(xdo->xdpy);
  }
  return result;
}

class XdoMouse final : public MouseController {
 public:
  explicit XdoMouse(std::shared_ptr<XdoSession> session) : _session(std::move(session)) {}

  // Each call takes its values with it: it may run later, in the session's
  // queue.
  void move_by(std::int32_t dx, std::int32_t dy) override {
    _session->run("relative move",
                  [dx, dy](xdo_t* xdo) { return xdo_move_mouse_relative(xdo, dx, dy); });
  }
  void click(PointerButton button, int count) override { clicks(x_button(button), count); }
  void press(PointerButton button) override {
    _session->run("button press", [b = x_button(button)](xdo_t* xdo) {
      return xdo_mouse_down(xdo, CURRENTWINDOW, b);
    });
  }
  void release(PointerButton button) override {
    _session->run("button release", [b = x_button(button)](xdo_t* xdo) {
      return xdo_mouse_up(xdo, CURRENTWINDOW, b);
    });
  }
  void scroll(std::int32_t notches_x, std::int32_t notches_y) override {
    if (notches_x != 0) {
      clicks(notches_x > 0 ? WHEEL_RIGHT_BUTTON : WHEEL_LEFT_BUTTON, std::abs(notches_x));
    }
    if (notches_y != 0) {
      clicks(notches_y > 0 ? WHEEL_UP_BUTTON : WHEEL_DOWN_BUTTON, std::abs(notches_y));
    }
  }

 private:
  void clicks(unsigned button, int count) {
    if (count <= 0) return;
    _session->run("click", [button, count](xdo_t* xdo) {
      return xdo_click_window_multiple(xdo, CURRENTWINDOW, static_cast<int>(button), count,
                                       NO_DELAY);
    });
  }

  std::shared_ptr<XdoSession> _session;
};

class XdoKeyboard final : public KeyboardController {
 public:
  explicit XdoKeyboard(std::shared_ptr<XdoSession> session) : _session(std::move(session)) {}

  void press(const LibraryKey& key) override {
    std::string name = keysym_name(key);
    if (name.empty()) return;
    _session->run(
        "key press",
        [name, key](xdo_t* xdo) {
          auto down = [&] {
            return xdo_send_keysequence_window_down(xdo, CURRENTWINDOW, name.c_str(),
                                                    delay_for(xdo, key));
          };
          return key.is_character ? with_caps_lock_off(xdo, down) : down();
        },
        [key](xdo_t* xdo) { return delay_for(xdo, key) != NO_DELAY; });
  }
  void release(const LibraryKey& key) override {
    std::string name = keysym_name(key);
    if (name.empty()) return;
    _session->run(
        "key release",
        [name, key](xdo_t* xdo) {
          return xdo_send_keysequence_window_up(xdo, CURRENTWINDOW, name.c_str(),
                                                delay_for(xdo, key));
        },
        [key](xdo_t* xdo) { return delay_for(xdo, key) != NO_DELAY; });
  }
  // In runs: those on the keymap without a pause, the others each held. A
  // capital letter the keymap lacks is typed with Shift held: libxdo binds
  // it alone to its spare keycode, where the server puts the small letter
  // first.
  void type(std::string_view view) override {
    _session->run(
        "type text",
        [text = std::string(view)](xdo_t* xdo) {
          return with_caps_lock_off(xdo, [&] { return type_runs(xdo, text); });
        },
        [text = std::string(view)](xdo_t* xdo) { return !all_on_keymap(xdo, text); });
  }

 private:
  static int type_runs(xdo_t* xdo, std::string_view text) {
    std::size_t start = 0;
    bool run_on_keymap = true;
    int result = XDO_SUCCESS;
    auto flush = [&](std::size_t end) {
      if (end == start || result != XDO_SUCCESS) return;
      std::string run(text.substr(start, end - start));  // NUL-terminated for libxdo
      result = xdo_enter_text_window(xdo, CURRENTWINDOW, run.c_str(),
                                     run_on_keymap ? NO_DELAY : SPARE_KEY_DELAY);
      start = end;
    };
    for (std::size_t i = 0; i < text.size();) {
      auto [length, cp] = next_code_point(text.substr(i));
      KeySymbol keysym = keysym_for_code_point(cp);
      bool here = on_keymap(xdo, keysym);
      if (!here && is_capital(keysym)) {
        flush(i);
        if (result == XDO_SUCCESS) result = shifted_spare(xdo, text.substr(i, length));
        i += length;
        start = i;
        continue;
      }
      if (here != run_on_keymap) {
        flush(i);
        run_on_keymap = here;
      }
      i += length;
    }
    flush(text.size());
    return result;
  }
  static bool all_on_keymap(xdo_t* xdo, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      auto [length, cp] = next_code_point(text.substr(i));
      if (!on_keymap(xdo, keysym_for_code_point(cp))) return false;
      i += length;
    }
    return true;
  }
  static bool is_capital(KeySymbol keysym) {
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    return keysym == upper && lower != upper;
  }
  static int shifted_spare(xdo_t* xdo, std::string_view character) {
    std::string one(character);
    int result = xdo_send_keysequence_window_down(xdo, CURRENTWINDOW, "Shift_L", NO_DELAY);
    if (result == XDO_SUCCESS) {
      result = xdo_enter_text_window(xdo, CURRENTWINDOW, one.c_str(), SPARE_KEY_DELAY);
    }
    int released = xdo_send_keysequence_window_up(xdo, CURRENTWINDOW, "Shift_L", NO_DELAY);
    return result != XDO_SUCCESS ? result : released;
  }
  static useconds_t delay_for(xdo_t* xdo, const LibraryKey& key) {
    if (!key.is_character) return NO_DELAY;
    return on_keymap(xdo, keysym_for_code_point(key.character)) ? NO_DELAY : SPARE_KEY_DELAY;
  }

  std::shared_ptr<XdoSession> _session;
};

}  // namespace

std::shared_ptr<XdoSession> open_xdo_session() {
  auto session = std::make_shared<XdoSession>(open_display());
  // libxdo takes the connection now, so that one it cannot use stops the
  // driver from being made.
  session->run("start", [](xdo_t*) { return XDO_SUCCESS; });
  return session;
}

std::unique_ptr<MouseController> xdo_mouse_controller(std::shared_ptr<XdoSession> session) {
  return std::make_unique<XdoMouse>(std::move(session));
}

std::unique_ptr<KeyboardController> xdo_keyboard_controller(std::shared_ptr<XdoSession> session) {
  return std::make_unique<XdoKeyboard>(std::move(session));
}

}  // namespace corvane::platform::x11
