#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "receiver/input/keys.hpp"
#include "receiver/input/scan_codes.hpp"
#include "receiver/platform/virtual/us_layout.hpp"

namespace corvane::input {

std::ostream& operator<<(std::ostream& os, const ScanCode& s) {
  return os << (s.extended ? "E0 " : "") << std::hex << static_cast<int>(s.code) << std::dec;
}

namespace {

struct KeyCase {
  const char* key;
  std::optional<ScanCode> expected;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.key; }

std::uint16_t vk_of(const std::string& key) {
  KeyLookup lookup = lookup_key(key);
  if (lookup.kind == KeyLookup::Kind::named) return lookup.vk;
  return static_cast<std::uint16_t>(platform::us_layout_vk_key_scan(key[0]) & 0xFF);
}

class ScanCodeOnUsLayout : public ::testing::TestWithParam<KeyCase> {};

// What a key is sent as on a US layout: the keys games bind, the E0 keys
// of the navigation block and the right-hand modifiers, and the fixed ones.
TEST_P(ScanCodeOnUsLayout, IsThePhysicalKey) {
  std::uint16_t vk = vk_of(GetParam().key);
  EXPECT_EQ(scan_code_for(vk, platform::us_layout_vk_to_scan_code(vk)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ScanCodeOnUsLayout,
    ::testing::Values(
        KeyCase{"w", ScanCode{0x11, false}}, KeyCase{"a", ScanCode{0x1E, false}},
        KeyCase{"s", ScanCode{0x1F, false}}, KeyCase{"d", ScanCode{0x20, false}},
        KeyCase{"q", ScanCode{0x10, false}}, KeyCase{"z", ScanCode{0x2C, false}},
        KeyCase{"1", ScanCode{0x02, false}}, KeyCase{"0", ScanCode{0x0B, false}},
        KeyCase{"/", ScanCode{0x35, false}}, KeyCase{"space", ScanCode{0x39, false}},
        KeyCase{"enter", ScanCode{0x1C, false}}, KeyCase{"esc", ScanCode{0x01, false}},
        KeyCase{"tab", ScanCode{0x0F, false}}, KeyCase{"backspace", ScanCode{0x0E, false}},
        KeyCase{"shift", ScanCode{0x2A, false}}, KeyCase{"shift_r", ScanCode{0x36, false}},
        KeyCase{"ctrl", ScanCode{0x1D, false}}, KeyCase{"ctrl_r", ScanCode{0x1D, true}},
        KeyCase{"alt", ScanCode{0x38, false}}, KeyCase{"alt_r", ScanCode{0x38, true}},
        KeyCase{"up", ScanCode{0x48, true}}, KeyCase{"down", ScanCode{0x50, true}},
        KeyCase{"left", ScanCode{0x4B, true}}, KeyCase{"right", ScanCode{0x4D, true}},
        KeyCase{"insert", ScanCode{0x52, true}}, KeyCase{"delete", ScanCode{0x53, true}},
        KeyCase{"home", ScanCode{0x47, true}}, KeyCase{"end", ScanCode{0x4F, true}},
        KeyCase{"pageup", ScanCode{0x49, true}}, KeyCase{"pagedown", ScanCode{0x51, true}},
        KeyCase{"f1", ScanCode{0x3B, false}}, KeyCase{"f10", ScanCode{0x44, false}},
        KeyCase{"f11", ScanCode{0x57, false}}, KeyCase{"f12", ScanCode{0x58, false}},
        KeyCase{"capslock", ScanCode{0x3A, false}}, KeyCase{"numlock", ScanCode{0x45, true}},
        KeyCase{"scrolllock", ScanCode{0x46, false}}, KeyCase{"printscreen", ScanCode{0x37, true}},
        KeyCase{"win", ScanCode{0x5B, true}}, KeyCase{"menu", ScanCode{0x5D, true}},
        KeyCase{"volumeup", ScanCode{0x30, true}}, KeyCase{"volumemute", ScanCode{0x20, true}},
        KeyCase{"playpause", ScanCode{0x22, true}}, KeyCase{"pause", std::nullopt}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.key)) name += std::isalnum(c) ? c : '_';
      return name + "_" + std::to_string(info.index);
    });

struct MappedCase {
  std::uint16_t vk;
  std::uint32_t mapped;
  std::optional<ScanCode> expected;
};

// The layout's answer as it is read, and the keys that are fixed whatever
// the layout says.
TEST(ScanCodeFor, ReadsTheLayoutsAnswerAndFixesTheKeysItMustNotGetWrong) {
  const MappedCase cases[] = {
      {0x41, 0x10, ScanCode{0x10, false}},   // A on AZERTY
      {0x26, 0xE048, ScanCode{0x48, true}},  // Up
      {0x26, 0x48, ScanCode{0x48, true}},    // Up without its E0 (Wine), not keypad 8
      {0x2E, 0x53, ScanCode{0x53, true}},    // Delete, not the keypad's
      {0x90, 0x45, ScanCode{0x45, true}},    // Num Lock, not Pause
      {0xAF, 0x30, ScanCode{0x30, true}},    // Volume Up
      {0x68, 0x48, ScanCode{0x48, false}},   // keypad 8 itself
      {0x41, 0, std::nullopt},               // a key the layout lacks
      {0x13, 0xE11D, std::nullopt},          // Pause
      {0x13, 0x45, std::nullopt},            // Pause, whatever the layout says
      {0x90, 0xE145, std::nullopt},          // any other E1 key
      {0x2C, 0x54, ScanCode{0x37, true}},    // Print Screen, not SysRq
      {0x2C, 0, ScanCode{0x37, true}},
      {0x5B, 0x5B, ScanCode{0x5B, true}},  // Windows keys without their E0
      {0x5C, 0, ScanCode{0x5C, true}},
      {0x99, 0x1200, std::nullopt},  // no code in the low byte
  };
  for (const MappedCase& c : cases) {
    EXPECT_EQ(scan_code_for(c.vk, c.mapped), c.expected)
        << std::hex << "vk " << c.vk << " mapped " << c.mapped;
  }
}

}  // namespace
}  // namespace corvane::input
