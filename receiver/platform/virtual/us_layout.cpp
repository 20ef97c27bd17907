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

// The scan codes of the letter keys A to Z, and of the digit keys 0 to 9.
constexpr std::array<std::uint8_t, 26> LETTER_SCAN_CODES = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr std::array<std::uint8_t, 10> DIGIT_SCAN_CODES = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                                           0x06, 0x07, 0x08, 0x09, 0x0A};

struct KeyScanCode {
  std::uint16_t vk;
  std::uint32_t scan;
};

// Every other key of the layout. F1 to F10 follow each other (3B to 44).
constexpr std::array<KeyScanCode, 49> OTHER_SCAN_CODES = {{
    {0x08, 0x0E},   {0x09, 0x0F},   {0x0D, 0x1C},   {0x13, 0xE11D}, {0x14, 0x3A},   {0x1B, 0x01},
    {0x20, 0x39},   {0x21, 0xE049}, {0x22, 0xE051}, {0x23, 0xE04F}, {0x24, 0xE047}, {0x25, 0xE04B},
    {0x26, 0xE048}, {0x27, 0xE04D}, {0x28, 0xE050}, {0x2C, 0x54},   {0x2D, 0xE052}, {0x2E, 0xE053},
    {0x5B, 0xE05B}, {0x5C, 0xE05C}, {0x5D, 0xE05D}, {0x7A, 0x57},   {0x7B, 0x58},   {0x90, 0xE045},
    {0x91, 0x46},   {0xA0, 0x2A},   {0xA1, 0x36},   {0xA2, 0x1D},   {0xA3, 0xE01D}, {0xA4, 0x38},
    {0xA5, 0xE038}, {0xAD, 0xE020}, {0xAE, 0xE02E}, {0xAF, 0xE030}, {0xB0, 0xE019}, {0xB1, 0xE010},
    {0xB2, 0xE024}, {0xB3, 0xE022}, {0xBA, 0x27},   {0xBB, 0x0D},   {0xBC, 0x33},   {0xBD, 0x0C},
    {0xBE, 0x34},   {0xBF, 0x35},   {0xC0, 0x29},   {0xDB, 0x1A},   {0xDC, 0x2B},   {0xDD, 0x1B},
    {0xDE, 0x28},
}};

}  // namespace

std::uint32_t us_layout_vk_to_scan_code(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return LETTER_SCAN_CODES[vk - 'A'];
  if (vk >= '0' && vk <= '9') return DIGIT_SCAN_CODES[vk - '0'];
  if (vk >= 0x70 && vk <= 0x79) return 0x3B + (vk - 0x70);  // F1 to F10
  for (const KeyScanCode& key : OTHER_SCAN_CODES) {
    if (key.vk == vk) return key.scan;
  }
  return 0;
}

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
