#pragma once
// UTF-8 text as Unicode characters and UTF-16 code units.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::input {

// The text as UTF-16 code units; a character above U+FFFF becomes a surrogate
// pair, and each ill-formed byte sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The character when `text` is exactly one well-formed UTF-8 character.
std::optional<char32_t> single_character(std::string_view text);

}  // namespace corvane::input
