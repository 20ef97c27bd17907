#include "receiver/platform/virtual/us_layout.hpp"

#include <array>

namespace corvane::platform {
namespace {

constexpr std::int16_t SHIFT = 0x100;
constexpr std::int16_t CTRL = 0x200;

struct KeyChars {
  std::uint8_t vk;
  char plain;
  char shifted;
};

// The keys that type printable characters, apart from letters and digits.
constexpr std::array<KeyChars, 11> PUNCTUATION = {{
    {0xBA, ';', ':'},   // VK_OEM_1
    {0xBB, '=', '+'},   // VK_OEM_PLUS
    {0xBC, ',', '<'},   // VK_OEM_COMMA
    {0xBD, '-', '_'},   // VK_OEM_MINUS
    {0xBE, '.', '>'},   // VK_OEM_PERIOD
    {0xBF, '/', '?'},   // VK_OEM_2
    {0xC0, '`', '~'},   // VK_OEM_3
    {0xDB, '[', '{'},   // VK_OEM_4
    {0xDC, '\\', '|'},  // VK_OEM_5
    {0xDD, ']', '}'},   // VK_OEM_6
    {0xDE, '\'', '"'},  // VK_OEM_7
}};

// The characters typed with Shift on the digit row, for 0 to 9.
constexpr std::array<char, 10> SHIFTED_DIGITS = {')', '!', '@', '#', '$', '%', '^', '&', '*', '('};

}  // namespace

std::int16_t us_layout_vk_key_scan(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return static_cast<std::int16_t>('A' + (ch - u'a'));
  if (ch >= u'A' && ch <= u'Z') return static_cast<std::int16_t>(SHIFT | ch);
  if (ch >= u'0' && ch <= u'9') return static_cast<std::int16_t>(ch);
  for (std::size_t d = 0; d < SHIFTED_DIGITS.size(); ++d) {
    if (ch == static_cast<char16_t>(SHIFTED_DIGITS[d])) {
      return static_cast<std::int16_t>(SHIFT | ('0' + d));
    }
  }
  for (const KeyChars& key : PUNCTUATION) {
    if (ch == static_cast<char16_t>(key.plain)) return key.vk;
    if (ch == static_cast<char16_t>(key.shifted)) return static_cast<std::int16_t>(SHIFT | key.vk);
  }
  switch (ch) {
    case u' ': return 0x20;          // VK_SPACE
    case u'\b': return 0x08;         // VK_BACK
    case u'\t': return 0x09;         // VK_TAB
    case u'\r': return 0x0D;         // VK_RETURN
    case u'\n': return CTRL | 0x0D;  // Ctrl+Enter
    case u'\x1b': return 0x1B;       // VK_ESCAPE
    default: return -1;
  }
}

}  // namespace corvane::platform
