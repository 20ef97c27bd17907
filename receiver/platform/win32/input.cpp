// SendInput, VkKeyScanW, GetCursorPos and SetCursorPos from user32.
//
// The project headers come first: they declare constants with the names that
// <windows.h> defines as macros, so after it is included those names are the
// system's macros and are used unqualified here.
#include "receiver/platform/input.hpp"

#include <string>

namespace corvane::platform::win32_values {
struct Values {
  std::uint32_t input_mouse, input_keyboard, keyeventf_keyup, keyeventf_unicode, wheel;
};
constexpr Values OURS{INPUT_MOUSE, INPUT_KEYBOARD, KEYEVENTF_KEYUP, KEYEVENTF_UNICODE,
                      MOUSEEVENTF_WHEEL};
}  // namespace corvane::platform::win32_values

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace corvane::platform {
namespace {

static_assert(win32_values::OURS.input_mouse == INPUT_MOUSE);
static_assert(win32_values::OURS.input_keyboard == INPUT_KEYBOARD);
static_assert(win32_values::OURS.keyeventf_keyup == KEYEVENTF_KEYUP);
static_assert(win32_values::OURS.keyeventf_unicode == KEYEVENTF_UNICODE);
static_assert(win32_values::OURS.wheel == MOUSEEVENTF_WHEEL);

using SendInputFn = UINT(WINAPI*)(UINT, LPINPUT, int);
using VkKeyScanWFn = SHORT(WINAPI*)(WCHAR);

// Our INPUT (platform::INPUT here) copied field by field into the system's.
::INPUT to_native(const INPUT& in) {
  ::INPUT out{};
  out.type = in.type;
  if (in.type == INPUT_MOUSE) {
    out.mi.dx = in.mi.dx;
    out.mi.dy = in.mi.dy;
    out.mi.mouseData = in.mi.mouseData;
    out.mi.dwFlags = in.mi.dwFlags;
    out.mi.time = in.mi.time;
    out.mi.dwExtraInfo = static_cast<ULONG_PTR>(in.mi.dwExtraInfo);
  } else if (in.type == INPUT_KEYBOARD) {
    out.ki.wVk = in.ki.wVk;
    out.ki.wScan = in.ki.wScan;
    out.ki.dwFlags = in.ki.dwFlags;
    out.ki.time = in.ki.time;
    out.ki.dwExtraInfo = static_cast<ULONG_PTR>(in.ki.dwExtraInfo);
  }
  return out;
}

std::uint32_t send_native(SendInputFn send, const std::vector<INPUT>& inputs) {
  if (inputs.empty()) return 0;
  std::vector<::INPUT> native;
  native.reserve(inputs.size());
  for (const INPUT& in : inputs) native.push_back(to_native(in));
  return send(static_cast<UINT>(native.size()), native.data(), static_cast<int>(sizeof(::INPUT)));
}

template <typename Fn>
Fn bind_user32(HMODULE user32, const char* name) {
  FARPROC proc = ::GetProcAddress(user32, name);
  if (proc == nullptr) {
    throw PlatformError(std::string("cannot bind user32 ") + name + " (error " +
                        std::to_string(::GetLastError()) + ")");
  }
  // Through void(*)() so that the compiler accepts the change of signature.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

class Win32InputApi final : public InputApi {
 public:
  Win32InputApi(SendInputFn send, VkKeyScanWFn scan) : _send(send), _scan(scan) {}

  std::uint32_t send_input(const std::vector<INPUT>& inputs) override {
    return send_native(_send, inputs);
  }
  std::int16_t vk_key_scan(char16_t ch) override { return _scan(static_cast<WCHAR>(ch)); }

 private:
  SendInputFn _send;
  VkKeyScanWFn _scan;
};

}  // namespace

bool platform_selected() { return true; }

std::shared_ptr<InputApi> bind_input_api() {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) user32 = ::LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) {
    throw PlatformError("cannot load user32.dll (error " + std::to_string(::GetLastError()) + ")");
  }
  return std::make_shared<Win32InputApi>(bind_user32<SendInputFn>(user32, "SendInput"),
                                         bind_user32<VkKeyScanWFn>(user32, "VkKeyScanW"));
}

std::uint32_t send_input(const std::vector<INPUT>& inputs) {
  return send_native(&::SendInput, inputs);
}

std::int16_t vk_key_scan(char16_t ch) { return ::VkKeyScanW(static_cast<WCHAR>(ch)); }

std::optional<Point> get_cursor_pos() {
  POINT p{};
  if (!::GetCursorPos(&p)) return std::nullopt;
  return Point{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

bool set_cursor_pos(std::int32_t x, std::int32_t y) {
  return ::SetCursorPos(static_cast<int>(x), static_cast<int>(y)) != FALSE;
}

}  // namespace corvane::platform
