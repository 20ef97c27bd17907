#include "receiver/input/utf16.hpp"

namespace corvane::input {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
  char32_t ch;
  std::size_t length;  // bytes consumed, at least 1
  bool valid;
};

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Decodes the character at the front of `text` (not empty). An ill-formed
// sequence consumes its longest well-formed prefix, or one byte.
Decoded decode_one(std::string_view text) {
  auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t ch = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (in_range(b0, 0xC2, 0xDF)) {
    length = 2;
    ch = b0 & 0x1F;
  } else if (in_range(b0, 0xE0, 0xEF)) {
    length = 3;
    ch = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (in_range(b0, 0xF0, 0xF4)) {
    length = 4;
    ch = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {REPLACEMENT, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {REPLACEMENT, i, false};
    auto b = static_cast<unsigned char>(text[i]);
    if (!in_range(b, i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) return {REPLACEMENT, i, false};
    ch = (ch << 6) | (b & 0x3F);
  }
  return {ch, length, true};
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode_one(text);
    text.remove_prefix(d.length);
    if (d.ch > 0xFFFF) {
      char32_t v = d.ch - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.ch));
    }
  }
  return out;
}

std::optional<char32_t> single_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Decoded d = decode_one(text);
  if (!d.valid || d.length != text.size()) return std::nullopt;
  return d.ch;
}

}  // namespace corvane::input
