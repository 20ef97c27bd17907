#pragma once
// A US English keyboard layout, as VkKeyScanW and MapVirtualKeyExW report it.
#include <cstdint>

namespace corvane::platform {

// The virtual-key code of the key that types `ch` in the low byte, with 0x100
// when Shift is needed and 0x200 when Ctrl is; -1 when no key types it.
std::int16_t us_layout_vk_key_scan(char16_t ch);

// MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX) on a US layout: the set-1 scan
// code of the key, with 0xE0 (0xE1 for Pause) in the high byte for a
// prefixed key; 0 for a virtual key that no key of the layout produces.
std::uint32_t us_layout_vk_to_scan_code(std::uint16_t vk);

}  // namespace corvane::platform
