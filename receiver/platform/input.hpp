#pragma once
// Input injection and the pointer, in the terms of the Win32 user32 calls the
// receiver is defined by (SendInput, VkKeyScanW, GetCursorPos, SetCursorPos),
// named in the project's own words. The records carry the fields and flag
// values of Win32's input records, so the journal and the win32
// implementation, which copies them field by field into the system's own
// records, map one to one; no header needs <windows.h>.
//
// The free functions below are the win32 implementation's; portable code
// reaches the selected desktop through Platform (platform.hpp).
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

// Which member of an InputRecord is in use, with Win32's input type values.
enum class InputType : std::uint32_t { mouse = 0, keyboard = 1 };

// MouseInput::flags bits, with the values of Win32's mouse event flags.
inline constexpr std::uint32_t MOUSE_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSE_LEFT_DOWN = 0x0002;
inline constexpr std::uint32_t MOUSE_LEFT_UP = 0x0004;
inline constexpr std::uint32_t MOUSE_RIGHT_DOWN = 0x0008;
inline constexpr std::uint32_t MOUSE_RIGHT_UP = 0x0010;
inline constexpr std::uint32_t MOUSE_MIDDLE_DOWN = 0x0020;
inline constexpr std::uint32_t MOUSE_MIDDLE_UP = 0x0040;
inline constexpr std::uint32_t MOUSE_WHEEL_VERTICAL = 0x0800;
inline constexpr std::uint32_t MOUSE_WHEEL_HORIZONTAL = 0x1000;
inline constexpr std::uint32_t MOUSE_VIRTUAL_DESK = 0x4000;
inline constexpr std::uint32_t MOUSE_ABSOLUTE = 0x8000;

// KeyboardInput::flags bits, with the values of Win32's key event flags.
inline constexpr std::uint32_t KEY_EXTENDED = 0x0001;
inline constexpr std::uint32_t KEY_UP = 0x0002;
inline constexpr std::uint32_t KEY_UNICODE = 0x0004;
inline constexpr std::uint32_t KEY_SCANCODE = 0x0008;

// One notch of the wheel, in the units of MouseInput::mouse_data.
inline constexpr std::int32_t WHEEL_NOTCH = 120;

// Plain aggregates, all zero when value-initialised. The fields mean what the
// fields of Win32's mouse and keyboard input records mean, in the same order.
struct MouseInput {
  std::int32_t dx;
  std::int32_t dy;
  std::uint32_t mouse_data;  // wheel amount (two's complement) or X button
  std::uint32_t flags;       // MOUSE_* bits
  std::uint32_t time;
  std::uintptr_t extra_info;
};

struct KeyboardInput {
  std::uint16_t vk;     // virtual-key code; 0 with KEY_UNICODE
  std::uint16_t scan;   // scan code, or the UTF-16 unit with KEY_UNICODE
  std::uint32_t flags;  // KEY_* bits
  std::uint32_t time;
  std::uintptr_t extra_info;
};

// One injected event. `type` tells which member of the union is in use:
// `mouse` or `keyboard`. Read only that member.
struct InputRecord {
  InputType type = InputType::mouse;
  union {
    MouseInput mouse{};
    KeyboardInput keyboard;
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
  virtual std::uint32_t send_input(const std::vector<InputRecord>& inputs) = 0;
  // VkKeyScanW: the virtual-key code in the low byte and the Shift (0x100),
  // Ctrl (0x200) and Alt (0x400) state in the high byte; -1 when the
  // keyboard layout has no key for the character.
  virtual std::int16_t vk_key_scan(char16_t ch) = 0;
  // MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX) on the keyboard layout of the
  // thread that owns the window in front: the scan code of the key that
  // produces `vk`, with 0xE0 or 0xE1 in the high byte for a prefixed key;
  // 0 when the layout has no such key.
  virtual std::uint32_t vk_to_scan_code(std::uint16_t vk) = 0;
};

// Binds user32's injection entry points. Throws PlatformError when they
// cannot be bound.
std::shared_ptr<InputApi> bind_input_api();

// The same calls, for code that needs no binding.
std::uint32_t send_input(const std::vector<InputRecord>& inputs);
std::int16_t vk_key_scan(char16_t ch);
std::optional<Point> get_cursor_pos();
bool set_cursor_pos(std::int32_t x, std::int32_t y);

}  // namespace corvane::platform
