#pragma once
// Virtual-key codes and characters in the terms of X keysyms.
#include <cstdint>

namespace corvane::platform::x11 {

using KeySymbol = std::uint32_t;  // an X KeySym; 0 is NoSymbol

// The keysym a virtual-key code stands for (letters as their lower-case
// keysym); 0 for a code without one.
KeySymbol keysym_for_vk(std::uint16_t vk);

// The virtual-key code of the key whose unshifted keysym is `keysym`, as a
// US layout places it; 0 when no virtual key has it.
std::uint16_t vk_for_keysym(KeySymbol keysym);

// The keysym that types the code point: Latin-1 keysyms below U+0100, the
// Unicode keysyms (0x01000000 + code point) above; line feed and carriage
// return as Return, tab as Tab, backspace as BackSpace, escape as Escape.
// 0 for other control characters and for surrogates.
KeySymbol keysym_for_code_point(char32_t code_point);

}  // namespace corvane::platform::x11
