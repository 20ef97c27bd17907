#pragma once
// The physical key that a virtual key is sent as when a key is to be seen by
// programs that read the keyboard's scan codes (games through Raw Input or
// DirectInput): its set-1 scan code and whether it carries the E0 prefix.
#include <cstdint>
#include <optional>

namespace corvane::input {

struct ScanCode {
  std::uint8_t code = 0;
  bool extended = false;  // the E0 prefix: KEY_EXTENDED goes with it
  friend bool operator==(const ScanCode&, const ScanCode&) = default;
};

// The scan code to send for `vk`, given `mapped`, what the keyboard layout
// reports for it (InputApi::vk_to_scan_code: the code in the low byte, 0xE0
// or 0xE1 in the high byte for a prefixed key, 0 for none). A few keys are
// fixed whatever the layout says: Print Screen is E0 37 (layouts report the
// SysRq code 54), the Windows keys E0 5B and E0 5C, and the keys that only
// exist as E0 keys (arrows, navigation block, right Ctrl and Alt, ...) keep
// the prefix when a layout reports their bare code. nullopt means the key
// goes by its virtual-key code alone: Pause (whose E1 1D 45 sequence one
// scan code cannot carry), any other E1 key, and keys the layout lacks.
std::optional<ScanCode> scan_code_for(std::uint16_t vk, std::uint32_t mapped);

}  // namespace corvane::input
