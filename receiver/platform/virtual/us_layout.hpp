#pragma once
// A US English keyboard layout, as VkKeyScanW reports it.
#include <cstdint>

namespace corvane::platform {

// The virtual-key code of the key that types `ch` in the low byte, with 0x100
// when Shift is needed and 0x200 when Ctrl is; -1 when no key types it.
std::int16_t us_layout_vk_key_scan(char16_t ch);

}  // namespace corvane::platform
