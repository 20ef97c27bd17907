#pragma once
// Input injection and the pointer, in the terms of the Win32 user32 calls the
// receiver is defined by: SendInput with INPUT records, VkKeyScanW,
// GetCursorPos and SetCursorPos. The records and constants below carry the
// Win32 field names and values; the win32 implementation copies them field by
// field into the system's own INPUT, so no header needs <windows.h>.
//
// On Windows the win32 implementation is always used. Elsewhere the
// CORVANE_PLATFORM environment variable selects a stand-in ("virtual"); when it
// is unset no platform is selected and there is no desktop to drive.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane::platform {

// A platform service that cannot be provided (not bound, misconfigured).
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t INPUT_MOUSE = 0;
inline constexpr std::uint32_t INPUT_KEYBOARD = 1;

inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr std::uint32_t MOUSEEVENTF_VIRTUALDESK = 0x4000;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint32_t KEYEVENTF_UNICODE = 0x0004;
inline constexpr std::uint32_t KEYEVENTF_SCANCODE = 0x0008;

// One notch of the wheel, in the units of MOUSEINPUT::mouseData.
inline constexpr std::int32_t WHEEL_DELTA = 120;

// Plain aggregates as in Win32: MOUSEINPUT{} and KEYBDINPUT{} are all zero.
struct MOUSEINPUT {
  std::int32_t dx;
  std::int32_t dy;
  std::uint32_t mouseData;
  std::uint32_t dwFlags;
  std::uint32_t time;
  std::uintptr_t dwExtraInfo;
};

struct KEYBDINPUT {
  std::uint16_t wVk;
  std::uint16_t wScan;
  std::uint32_t dwFlags;
  std::uint32_t time;
  std::uintptr_t dwExtraInfo;
};

// As in Win32, `type` tells which member of the union is in use: `mi` for
// INPUT_MOUSE, `ki` for INPUT_KEYBOARD. Read only that member.
struct INPUT {
  std::uint32_t type = INPUT_MOUSE;
  union {
    MOUSEINPUT mi{};
    KEYBDINPUT ki;
  };
};

// A point in virtual-screen coordinates (Win32 POINT).
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The injection entry points that the direct input driver binds.
class InputApi {
 public:
  virtual ~InputApi() = default;
  // SendInput: injects the records in order as one uninterruptible batch and
  // returns how many were injected (0 for an empty list).
  virtual std::uint32_t send_input(const std::vector<INPUT>& inputs) = 0;
  // VkKeyScanW: the virtual-key code in the low byte and the Shift (0x100),
  // Ctrl (0x200) and Alt (0x400) state in the high byte; -1 when the
  // keyboard layout has no key for the character.
  virtual std::int16_t vk_key_scan(char16_t ch) = 0;
};

// Whether this process has a desktop to drive: always on Windows; elsewhere
// when CORVANE_PLATFORM names a stand-in. Throws PlatformError when
// CORVANE_PLATFORM holds a value this build does not know.
bool platform_selected();

// Binds the selected platform's injection entry points. Throws PlatformError
// when no platform is selected or the entry points cannot be bound.
std::shared_ptr<InputApi> bind_input_api();

// The same calls on the selected platform, for code that needs no binding.
// Without a platform: nothing is injected, -1, nullopt and false.
std::uint32_t send_input(const std::vector<INPUT>& inputs);
std::int16_t vk_key_scan(char16_t ch);
std::optional<Point> get_cursor_pos();
bool set_cursor_pos(std::int32_t x, std::int32_t y);

}  // namespace corvane::platform
