// Text typed through the direct driver (KEY_UNICODE records, surrogate
// pairs included) into a real edit control, and VkKeyScanW on the layout the
// system has.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/virtual/us_layout.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "tests/windows/platform/edit_window.hpp"
#include "tests/windows/platform/wide.hpp"

namespace corvane::testing {
namespace {

TEST(TypingTest, UnicodeTextArrivesExactly) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  input::SendInputDriver driver{platform::bind_input_api()};
  const std::string typed = "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Hi é€😀"
  driver.type_string(typed);
  std::wstring expected = widen(typed);
  ASSERT_EQ(expected.size(), 7u);  // the emoji is a surrogate pair
  EXPECT_EQ(narrow(window.wait_for_text(expected, std::chrono::seconds(5))), typed);
}

TEST(TypingTest, KeysAndCombosReachTheControl) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  input::SendInputDriver driver{platform::bind_input_api()};
  driver.type_string("abcd");
  ASSERT_EQ(window.wait_for_text(L"abcd", std::chrono::seconds(5)), L"abcd");
  driver.key_tap("backspace");
  EXPECT_EQ(window.wait_for_text(L"abc", std::chrono::seconds(5)), L"abc");
  driver.key_combo({"shift", "home"});  // selects "abc"
  driver.key_tap("x");                  // replaces the selection
  EXPECT_EQ(window.wait_for_text(L"x", std::chrono::seconds(5)), L"x");
}

// The virtual platform's US layout is what the receiver assumes away from
// Windows; the system's own VkKeyScanW on a US keyboard must agree with it
// for every printable ASCII character, and neither has a key for é or €.
TEST(VkKeyScanTest, AgreesWithTheUsLayoutOfTheVirtualPlatform) {
  for (char16_t ch = 0x20; ch < 0x7F; ++ch) {
    EXPECT_EQ(platform::vk_key_scan(ch), platform::us_layout_vk_key_scan(ch))
        << "character '" << static_cast<char>(ch) << "'";
  }
  for (char16_t ch : {u'\u00E9', u'\u20AC'}) {
    EXPECT_EQ(platform::vk_key_scan(ch), -1) << "U+" << std::hex << static_cast<int>(ch);
  }
  EXPECT_EQ(platform::vk_key_scan(u'a'), 0x41);
  EXPECT_EQ(platform::vk_key_scan(u'A'), 0x141);
  EXPECT_EQ(platform::vk_key_scan(u'!'), 0x131);
}

TEST(VkKeyScanTest, BoundApiMatchesTheDirectCall) {
  auto api = platform::bind_input_api();
  for (char16_t ch : {u'a', u'Z', u'7', u'?', u' ', u'\u20AC'}) {
    EXPECT_EQ(api->vk_key_scan(ch), platform::vk_key_scan(ch));
  }
}

}  // namespace
}  // namespace corvane::testing
