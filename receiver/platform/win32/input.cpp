// SendInput, VkKeyScanW, MapVirtualKeyExW, GetCursorPos and SetCursorPos
// from user32.
#include "receiver/platform/input.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <string>

namespace corvane::platform {
namespace {

// The project's records carry Win32's values; the copy below relies on it.
static_assert(static_cast<DWORD>(InputType::mouse) == INPUT_MOUSE);
static_assert(static_cast<DWORD>(InputType::keyboard) == INPUT_KEYBOARD);
static_assert(MOUSE_MOVE == MOUSEEVENTF_MOVE && MOUSE_ABSOLUTE == MOUSEEVENTF_ABSOLUTE);
static_assert(MOUSE_LEFT_DOWN == MOUSEEVENTF_LEFTDOWN && MOUSE_LEFT_UP == MOUSEEVENTF_LEFTUP);
static_assert(MOUSE_RIGHT_DOWN == MOUSEEVENTF_RIGHTDOWN && MOUSE_RIGHT_UP == MOUSEEVENTF_RIGHTUP);
static_assert(MOUSE_MIDDLE_DOWN == MOUSEEVENTF_MIDDLEDOWN &&
              MOUSE_MIDDLE_UP == MOUSEEVENTF_MIDDLEUP);
static_assert(MOUSE_WHEEL_VERTICAL == MOUSEEVENTF_WHEEL &&
              MOUSE_WHEEL_HORIZONTAL == MOUSEEVENTF_HWHEEL);
static_assert(MOUSE_VIRTUAL_DESK == MOUSEEVENTF_VIRTUALDESK);
static_assert(KEY_EXTENDED == KEYEVENTF_EXTENDEDKEY && KEY_UP == KEYEVENTF_KEYUP);
static_assert(KEY_UNICODE == KEYEVENTF_UNICODE && KEY_SCANCODE == KEYEVENTF_SCANCODE);
static_assert(WHEEL_NOTCH == WHEEL_DELTA);

using SendInputFn = UINT(WINAPI*)(UINT, LPINPUT, int);
using VkKeyScanWFn = SHORT(WINAPI*)(WCHAR);
using MapVirtualKeyExWFn = UINT(WINAPI*)(UINT, UINT, HKL);

// MapVirtualKeyExW's mode that reports prefixed keys with 0xE0 or 0xE1 in
// the high byte.
constexpr UINT VK_TO_SCAN_CODE_EX = 4;  // MAPVK_VK_TO_VSC_EX

// The layout of the thread that owns the window in front, which is the one
// the system reads injected scan codes with; the calling thread's when no
// window is in front.
HKL foreground_layout() {
  HWND window = ::GetForegroundWindow();
  DWORD thread = window != nullptr ? ::GetWindowThreadProcessId(window, nullptr) : 0;
  return ::GetKeyboardLayout(thread);
}

// One of our records copied field by field into the system's.
INPUT to_native(const InputRecord& in) {
  INPUT out{};
  out.type = static_cast<DWORD>(in.type);
  if (in.type == InputType::mouse) {
    out.mi.dx = in.mouse.dx;
    out.mi.dy = in.mouse.dy;
    out.mi.mouseData = in.mouse.mouse_data;
    out.mi.dwFlags = in.mouse.flags;
    out.mi.time = in.mouse.time;
    out.mi.dwExtraInfo = static_cast<ULONG_PTR>(in.mouse.extra_info);
  } else if (in.type == InputType::keyboard) {
    out.ki.wVk = in.keyboard.vk;
    out.ki.wScan = in.keyboard.scan;
    out.ki.dwFlags = in.keyboard.flags;
    out.ki.time = in.keyboard.time;
    out.ki.dwExtraInfo = static_cast<ULONG_PTR>(in.keyboard.extra_info);
  }
  return out;
}

std::uint32_t send_native(SendInputFn send, const std::vector<InputRecord>& inputs) {
  if (inputs.empty()) return 0;
  std::vector<INPUT> native;
  native.reserve(inputs.size());
  for (const InputRecord& in : inputs) native.push_back(to_native(in));
  return send(static_cast<UINT>(native.size()), native.data(), static_cast<int>(sizeof(INPUT)));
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
  Win32InputApi(SendInputFn send, VkKeyScanWFn scan, MapVirtualKeyExWFn map)
      : _send(send), _scan(scan), _map(map) {}

  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override {
    return send_native(_send, inputs);
  }
  std::int16_t vk_key_scan(char16_t ch) override { return _scan(static_cast<WCHAR>(ch)); }
  std::uint32_t vk_to_scan_code(std::uint16_t vk) override {
    return _map(vk, VK_TO_SCAN_CODE_EX, foreground_layout());
  }

 private:
  SendInputFn _send;
  VkKeyScanWFn _scan;
  MapVirtualKeyExWFn _map;
};

}  // namespace

std::shared_ptr<InputApi> bind_input_api() {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) user32 = ::LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) {
    throw PlatformError("cannot load user32.dll (error " + std::to_string(::GetLastError()) + ")");
  }
  return std::make_shared<Win32InputApi>(
      bind_user32<SendInputFn>(user32, "SendInput"),
      bind_user32<VkKeyScanWFn>(user32, "VkKeyScanW"),
      bind_user32<MapVirtualKeyExWFn>(user32, "MapVirtualKeyExW"));
}

std::uint32_t send_input(const std::vector<InputRecord>& inputs) {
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
