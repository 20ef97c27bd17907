// Injection through XTest as an X client sees it: the pointer through
// xdotool, buttons, the wheel and typed text through the recording client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using platform::x11::X11Desktop;

class X11InputTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    desktop_ = std::make_shared<X11Desktop>();
    driver_ = std::make_unique<input::SendInputDriver>(desktop_);
  }
  std::shared_ptr<X11Desktop> desktop_;
  std::unique_ptr<input::SendInputDriver> driver_;
};

TEST_F(X11InputTest, PointerIsSetAndMovedRelatively) {
  desktop_->set_cursor_pos(100, 200);
  EXPECT_EQ(mouse_location(display()), std::make_pair(100, 200));
  // Small steps, below the server's acceleration threshold.
  for (int i = 0; i < 5; ++i) driver_->move(2.9, -2.9);
  EXPECT_EQ(mouse_location(display()), std::make_pair(110, 190));
  EXPECT_EQ(desktop_->get_cursor_pos(), (platform::Point{110, 190}));
}

TEST_F(X11InputTest, ButtonsAndWholeWheelNotchesReachTheClient) {
  Recorder recorder(display());
  desktop_->set_cursor_pos(300, 400);
  driver_->click("left");
  driver_->double_click("right");
  driver_->click("middle");
  driver_->scroll(0, 60);    // half a notch: nothing yet
  driver_->scroll(0, 60);    // the other half: one notch up
  driver_->scroll(0, -240);  // two notches down
  driver_->scroll(120, 0);   // right
  driver_->scroll(-130, 0);  // left, 10 units kept
  driver_->scroll(0, -280);  // two notches down, 40 units kept
  driver_->scroll(0, 120);   // a turn: one notch up, the 40 dropped
  std::vector<std::string> expected = {"button 1 300 400", "button 3 300 400", "button 3 300 400",
                                       "button 2 300 400", "button 4 300 400", "button 5 300 400",
                                       "button 5 300 400", "button 7 300 400", "button 6 300 400",
                                       "button 5 300 400", "button 5 300 400", "button 4 300 400"};
  EXPECT_EQ(recorder.wait_lines(expected.size()), expected);
}

TEST_F(X11InputTest, TextTypesWhateverTheLayoutHas) {
  Recorder recorder(display());
  // Shifted characters, characters the US map lacks, an emoji from its two
  // surrogates, and a run of more missing characters than the ring of
  // spare keys holds, each different.
  const std::string text = "Hi, J! é ß 😀 αβγδεζηθικλμ 😀é";
  driver_->type_string(text);
  EXPECT_EQ(recorder.wait_text(28), text);
}

TEST_F(X11InputTest, KeysByVirtualCodeAndSingleCharacters) {
  Recorder recorder(display());
  driver_->key_tap("a");
  driver_->key_combo({"shift", "b"});
  driver_->key_tap("enter");
  driver_->key_tap("é");  // not on the layout: typed as a character
  driver_->key_tap("f5");
  std::vector<std::string> expected = {"text a",     "key Shift_L", "text B",
                                       "key Return", "text é",      "key F5"};
  EXPECT_EQ(recorder.wait_lines(expected.size()), expected);
}

// X keys are pressed by keycode, which is the physical key already: keys
// sent as physical keys (their records carry scan codes and flags) come out
// exactly as keys sent by virtual code do.
TEST_F(X11InputTest, PhysicalKeysComeOutAsVirtualOnes) {
  for (input::KeyMode mode : {input::KeyMode::virtual_key, input::KeyMode::physical}) {
    Recorder recorder(display());
    driver_->key_tap("w", mode);
    driver_->key_combo({"shift", "b"}, mode);
    driver_->key_down("up", mode);
    driver_->key_up("up", mode);
    driver_->key_tap("printscreen", mode);
    driver_->key_tap("\xC3\xA9", mode);  // é, not on the layout: typed as a character
    std::vector<std::string> expected = {"text w", "key Shift_L", "text B",
                                         "key Up", "key Print",   "text \xC3\xA9"};
    EXPECT_EQ(recorder.wait_lines(expected.size()), expected)
        << (mode == input::KeyMode::physical ? "physical" : "virtual");
  }
}

TEST_F(X11InputTest, VkKeyScanFollowsTheServerKeymap) {
  struct Case {
    char16_t ch;
    std::int16_t expected;
  };
  for (Case c : std::vector<Case>{{u'a', 0x41},
                                  {u'A', 0x141},
                                  {u'1', 0x31},
                                  {u'!', 0x131},
                                  {u';', 0xBA},
                                  {u':', 0x1BA},
                                  {u' ', 0x20},
                                  {u'é', -1},
                                  {u'\xD83D', -1}}) {
    EXPECT_EQ(desktop_->vk_key_scan(c.ch), c.expected) << static_cast<int>(c.ch);
  }
  // A character typed through a spare key still has no key of the layout.
  driver_->type_string("ж");
  EXPECT_EQ(desktop_->vk_key_scan(u'ж'), -1);
}

TEST_F(X11InputTest, InputBehindALongTextQueuesInOrderUpToABound) {
  Recorder recorder(display());
  // Characters on spare keys, more kinds than the ring holds: the rest
  // waits for clients to read the map, some 100 ms in all.
  const std::string cyrillic = "жэюяёщшчцхзйфыв";
  driver_->type_string(cyrillic + "a");
  driver_->type_string("b");
  // More than the queue holds is refused whole, and says so by its count.
  platform::InputRecord key{};
  key.type = platform::InputType::keyboard;
  key.keyboard.vk = 0x10;  // Shift let go: types nothing
  key.keyboard.flags = platform::KEY_UP;
  std::vector<platform::InputRecord> flood(platform::x11::MAX_QUEUED_INPUTS + 1, key);
  EXPECT_EQ(desktop_->send_input(flood), 0u);
  driver_->type_string("c");
  desktop_->wait_idle();
  EXPECT_EQ(recorder.wait_text(18), cyrillic + "abc");
}

}  // namespace
}  // namespace corvane::testing::x11
