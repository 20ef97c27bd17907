// The fallback input library over user32's older entry points, mouse_event
// and keybd_event (separate exports from SendInput, bound by name so that a
// system without them fails the library's creation).
//
// Characters: VkKeyScanW gives the key of the receiver's keyboard layout and
// the Shift, Ctrl and Alt state it needs; those modifiers are pressed around
// the key. A character the layout lacks (é on a US layout, an emoji) cannot
// travel through keybd_event, whose scan code is a single byte; it is posted
// as WM_CHAR (one per UTF-16 unit) to the window that has the keyboard focus.
// Posted messages overtake input still queued for that window (a click
// injected just before can arrive after them), so a text that holds any such
// character is posted whole, keeping at least its own order. With
// no window in focus such characters are skipped, with one WARNING per text.
#include "receiver/platform/input_library.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

using MouseEventFn = VOID(WINAPI*)(DWORD, DWORD, DWORD, DWORD, ULONG_PTR);
using KeybdEventFn = VOID(WINAPI*)(BYTE, BYTE, DWORD, ULONG_PTR);

log::Logger logger() { return log::get("receiver.platform.win32"); }

template <typename Fn>
Fn bind_legacy(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) user32 = ::LoadLibraryW(L"user32.dll");
  FARPROC proc = user32 != nullptr ? ::GetProcAddress(user32, name) : nullptr;
  if (proc == nullptr) {
    throw PlatformError(std::string("cannot bind user32 ") + name + " (error " +
                        std::to_string(::GetLastError()) + ")");
  }
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

BYTE virtual_key(NamedKey key) {
  if (key >= NamedKey::f1 && key <= NamedKey::f12) {
    return static_cast<BYTE>(VK_F1 + (static_cast<int>(key) - static_cast<int>(NamedKey::f1)));
  }
  switch (key) {
    case NamedKey::ctrl_l: return VK_LCONTROL;
    case NamedKey::ctrl_r: return VK_RCONTROL;
    case NamedKey::alt_l: return VK_LMENU;
    case NamedKey::alt_r: return VK_RMENU;
    case NamedKey::shift_l: return VK_LSHIFT;
    case NamedKey::shift_r: return VK_RSHIFT;
    case NamedKey::super_l: return VK_LWIN;
    case NamedKey::enter: return VK_RETURN;
    case NamedKey::tab: return VK_TAB;
    case NamedKey::escape: return VK_ESCAPE;
    case NamedKey::backspace: return VK_BACK;
    case NamedKey::delete_: return VK_DELETE;
    case NamedKey::insert: return VK_INSERT;
    case NamedKey::home: return VK_HOME;
    case NamedKey::end: return VK_END;
    case NamedKey::page_up: return VK_PRIOR;
    case NamedKey::page_down: return VK_NEXT;
    case NamedKey::up: return VK_UP;
    case NamedKey::down: return VK_DOWN;
    case NamedKey::left: return VK_LEFT;
    case NamedKey::right: return VK_RIGHT;
    case NamedKey::space: return VK_SPACE;
    case NamedKey::caps_lock: return VK_CAPITAL;
    case NamedKey::num_lock: return VK_NUMLOCK;
    case NamedKey::scroll_lock: return VK_SCROLL;
    case NamedKey::print_screen: return VK_SNAPSHOT;
    case NamedKey::pause: return VK_PAUSE;
    case NamedKey::menu: return VK_APPS;
    case NamedKey::media_play_pause: return VK_MEDIA_PLAY_PAUSE;
    case NamedKey::media_next: return VK_MEDIA_NEXT_TRACK;
    case NamedKey::media_previous: return VK_MEDIA_PREV_TRACK;
    case NamedKey::media_stop: return VK_MEDIA_STOP;
    case NamedKey::volume_up: return VK_VOLUME_UP;
    case NamedKey::volume_down: return VK_VOLUME_DOWN;
    case NamedKey::volume_mute: return VK_VOLUME_MUTE;
    default: return 0;
  }
}

// Keys whose scan code has the 0xE0 prefix: they need KEYEVENTF_EXTENDEDKEY,
// or the system takes the arrows for the keypad's.
bool extended(BYTE vk) {
  switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_APPS:
    case VK_DELETE:
    case VK_INSERT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_NUMLOCK:
    case VK_SNAPSHOT:
    case VK_MEDIA_PLAY_PAUSE:
    case VK_MEDIA_NEXT_TRACK:
    case VK_MEDIA_PREV_TRACK:
    case VK_MEDIA_STOP:
    case VK_VOLUME_UP:
    case VK_VOLUME_DOWN:
    case VK_VOLUME_MUTE: return true;
    default: return false;
  }
}

// UTF-16 units of one character.
std::wstring units_of(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return L"\uFFFD";
  if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
  c -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
}

// The key of the layout that types `unit` and the modifiers it needs; a
// line feed is the Enter key. nullopt when the layout has no such key, and
// for the other control characters, which VkKeyScanW would make shortcuts
// of (U+0001 is Ctrl+A): they go as characters.
struct LayoutKey {
  BYTE vk;
  bool shift, ctrl, alt;
};
std::optional<LayoutKey> layout_key(const std::wstring& units) {
  if (units.size() != 1) return std::nullopt;
  wchar_t unit = units[0] == L'\n' ? L'\r' : units[0];
  if (unit < 0x20 && unit != L'\r' && unit != L'\t' && unit != L'\b') return std::nullopt;
  SHORT scan = ::VkKeyScanW(unit);
  if (scan == -1) return std::nullopt;
  return LayoutKey{static_cast<BYTE>(scan & 0xFF), (scan & 0x100) != 0, (scan & 0x200) != 0,
                   (scan & 0x400) != 0};
}

// The window that keyboard input would reach: the focus of the foreground
// window's thread.
HWND focus_window() {
  HWND foreground = ::GetForegroundWindow();
  if (foreground == nullptr) return nullptr;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = ::GetWindowThreadProcessId(foreground, nullptr);
  if (::GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr) return info.hwndFocus;
  return foreground;
}

class Win32Mouse final : public MouseController {
 public:
  explicit Win32Mouse(MouseEventFn send) : _send(send) {}

  void move_by(std::int32_t dx, std::int32_t dy) override {
    _send(MOUSEEVENTF_MOVE, static_cast<DWORD>(dx), static_cast<DWORD>(dy), 0, 0);
  }
  void click(PointerButton button, int count) override {
    for (int i = 0; i < count; ++i) {
      press(button);
      release(button);
    }
  }
  void press(PointerButton button) override { _send(flags(button, true), 0, 0, 0, 0); }
  void release(PointerButton button) override { _send(flags(button, false), 0, 0, 0, 0); }
  void scroll(std::int32_t notches_x, std::int32_t notches_y) override {
    if (notches_y != 0) _send(MOUSEEVENTF_WHEEL, 0, 0, wheel_data(notches_y), 0);
    if (notches_x != 0) _send(MOUSEEVENTF_HWHEEL, 0, 0, wheel_data(notches_x), 0);
  }

 private:
  static DWORD flags(PointerButton button, bool down) {
    switch (button) {
      case PointerButton::right: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
      case PointerButton::middle: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
      case PointerButton::left: break;
    }
    return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  // Notches in wheel units as the 32-bit two's complement mouse_event takes,
  // held within the range of a signed wheel amount.
  static DWORD wheel_data(std::int32_t notches) {
    constexpr std::int64_t LIMIT = INT32_MAX / WHEEL_DELTA;
    std::int64_t n = std::clamp<std::int64_t>(notches, -LIMIT, LIMIT);
    return static_cast<DWORD>(static_cast<std::int32_t>(n * WHEEL_DELTA));
  }

  MouseEventFn _send;
};

class Win32Keyboard final : public KeyboardController {
 public:
  explicit Win32Keyboard(KeybdEventFn send) : _send(send) {}

  void press(const LibraryKey& key) override {
    if (!key.is_character) return send_key(virtual_key(key.named), true);
    std::wstring units = units_of(key.character);
    if (auto layout = layout_key(units)) {
      if (layout->shift) send_key(VK_SHIFT, true);
      if (layout->ctrl) send_key(VK_CONTROL, true);
      if (layout->alt) send_key(VK_MENU, true);
      send_key(layout->vk, true);
    } else if (!post_chars(units)) {
      logger()->warn(
          "No window has the keyboard focus; a character the keyboard layout lacks was skipped");
    }
  }

  void release(const LibraryKey& key) override {
    if (!key.is_character) return send_key(virtual_key(key.named), false);
    // A posted character has nothing to release.
    if (auto layout = layout_key(units_of(key.character))) {
      send_key(layout->vk, false);
      if (layout->alt) send_key(VK_MENU, false);
      if (layout->ctrl) send_key(VK_CONTROL, false);
      if (layout->shift) send_key(VK_SHIFT, false);
    }
  }

  void type(std::string_view text) override {
    std::wstring wide = win32::to_wide(text);
    bool all_on_layout = true;
    for (wchar_t unit : wide) {
      if (unit >= 0xD800 && unit <= 0xDFFF)
        all_on_layout = false;
      else if (!layout_key(std::wstring(1, unit)))
        all_on_layout = false;
    }
    if (!all_on_layout) {
      if (!post_chars(wide)) {
        logger()->warn(
            "No window has the keyboard focus; a text with characters the keyboard "
            "layout lacks was skipped");
      }
      return;
    }
    for (wchar_t unit : wide) {
      LibraryKey key = LibraryKey::of(static_cast<char32_t>(unit));
      press(key);
      release(key);
    }
  }

 private:
  void send_key(BYTE vk, bool down) {
    if (vk == 0) return;
    BYTE scan = static_cast<BYTE>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    DWORD flags = (down ? 0 : KEYEVENTF_KEYUP) | (extended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    _send(vk, scan, flags, 0);
  }

  // WM_CHAR per unit to the focused window; false when there is none.
  static bool post_chars(const std::wstring& units) {
    HWND target = focus_window();
    if (target == nullptr) return false;
    for (wchar_t unit : units) ::PostMessageW(target, WM_CHAR, static_cast<WPARAM>(unit), 1);
    return true;
  }

  KeybdEventFn _send;
};

}  // namespace

std::unique_ptr<MouseController> make_mouse_controller() {
  return std::make_unique<Win32Mouse>(bind_legacy<MouseEventFn>("mouse_event"));
}

std::unique_ptr<KeyboardController> make_keyboard_controller() {
  return std::make_unique<Win32Keyboard>(bind_legacy<KeybdEventFn>("keybd_event"));
}

}  // namespace corvane::platform
