#include <gtest/gtest.h>

#include <set>
#include <string>

#include "receiver/input/keys.hpp"
#include "receiver/input/mouse_button.hpp"
#include "receiver/input/utf16.hpp"

namespace corvane::input {
namespace {

using Kind = KeyLookup::Kind;

struct KeyCase {
  std::string name;
  Kind kind;
  std::uint32_t value;  // vk for named, the code point for character
};

class KeyLookupTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyLookupTest, Resolves) {
  const KeyCase& c = GetParam();
  KeyLookup lookup = lookup_key(c.name);
  ASSERT_EQ(lookup.kind, c.kind) << "name '" << c.name << "'";
  if (c.kind == Kind::named) {
    EXPECT_EQ(lookup.vk, c.value);
  }
  if (c.kind == Kind::character) {
    EXPECT_EQ(static_cast<std::uint32_t>(lookup.character), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, KeyLookupTest,
    testing::Values(KeyCase{"enter", Kind::named, 13}, KeyCase{"Enter", Kind::named, 13},
                    KeyCase{"ENTER", Kind::named, 13}, KeyCase{"F5", Kind::named, 116},
                    KeyCase{"f12", Kind::named, 123}, KeyCase{" ", Kind::named, 32},
                    KeyCase{"space", Kind::named, 32}, KeyCase{"Win", Kind::named, 0x5B},
                    KeyCase{"left", Kind::named, 0x25}, KeyCase{"ctrl_R", Kind::named, 0xA3},
                    KeyCase{"media_previous", Kind::named, 0xB1},
                    KeyCase{"volume_mute", Kind::named, 0xAD},
                    // One character not in the table stands for itself, as given.
                    KeyCase{"A", Kind::character, 'A'}, KeyCase{"a", Kind::character, 'a'},
                    KeyCase{"\xc3\xa9", Kind::character, 0xE9},
                    KeyCase{"\xf0\x9f\x98\x80", Kind::character, 0x1F600},
                    KeyCase{"", Kind::unknown, 0}, KeyCase{"f13", Kind::unknown, 0},
                    KeyCase{"ab", Kind::unknown, 0}, KeyCase{"\xff", Kind::unknown, 0}));

TEST(KeyNames, SeventyFiveDistinctLowerCaseNames) {
  std::set<std::string_view> names;
  for (const KeyName& key : key_names()) {
    names.insert(key.name);
    for (char c : key.name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << key.name;
  }
  EXPECT_EQ(names.size(), 75u);
}

TEST(Buttons, ExactNamesOnly) {
  for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
    EXPECT_EQ(button_from_name(button_name(button)), button);
  }
  for (const char* other : {"Middle", "x1", "", "RIGHT"})
    EXPECT_FALSE(button_from_name(other)) << other;
}

TEST(Utf16, CodeUnitsWithSurrogatePairsAndReplacement) {
  EXPECT_EQ(utf8_to_utf16("hi"), u"hi");
  EXPECT_EQ(utf8_to_utf16("\xc3\xa9\n"), u"\u00e9\n");
  EXPECT_EQ(utf8_to_utf16("\xf0\x9f\x98\x80"), std::u16string({0xD83D, 0xDE00}));
  // A stray continuation byte, a truncated sequence, an encoded surrogate.
  EXPECT_EQ(utf8_to_utf16("a\x80"
                          "b"),
            u"a\ufffdb");
  EXPECT_EQ(utf8_to_utf16("\xe2\x82"), u"\ufffd");
  EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd");
}

}  // namespace
}  // namespace corvane::input
