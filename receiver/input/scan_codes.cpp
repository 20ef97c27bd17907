#include "receiver/input/scan_codes.hpp"

namespace corvane::input {
namespace {

// Virtual-key codes (not Win32's macro names, which a Windows build has).
constexpr std::uint16_t PAUSE_KEY = 0x13;
constexpr std::uint16_t PRINT_SCREEN_KEY = 0x2C;
constexpr std::uint16_t LEFT_WINDOWS_KEY = 0x5B;
constexpr std::uint16_t RIGHT_WINDOWS_KEY = 0x5C;
constexpr std::uint32_t PREFIX_E0 = 0xE0;

// Keys that a keyboard only has as E0 keys (the navigation block, the
// arrows, the right-hand Ctrl and Alt, the application key, the keypad's
// divide, Num Lock, the browser and media keys). Without the prefix their
// codes are other keys (48 is keypad 8, 45 is Pause), so the prefix goes
// with them even from a layout that reports the bare code (Wine's does).
bool only_extended(std::uint16_t vk) {
  return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0x5D || vk == 0x6F ||
         vk == 0x90 || vk == 0xA3 || vk == 0xA5 || (vk >= 0xA6 && vk <= 0xB7);
}

}  // namespace

std::optional<ScanCode> scan_code_for(std::uint16_t vk, std::uint32_t mapped) {
  switch (vk) {
    case PRINT_SCREEN_KEY: return ScanCode{0x37, true};
    case LEFT_WINDOWS_KEY: return ScanCode{0x5B, true};
    case RIGHT_WINDOWS_KEY: return ScanCode{0x5C, true};
    case PAUSE_KEY: return std::nullopt;
    default: break;
  }
  auto code = static_cast<std::uint8_t>(mapped & 0xFF);
  std::uint32_t prefix = mapped >> 8;
  if (code == 0) return std::nullopt;
  if (prefix == 0) return ScanCode{code, only_extended(vk)};
  if (prefix == PREFIX_E0) return ScanCode{code, true};
  return std::nullopt;
}

}  // namespace corvane::input
