// The fallback driver on libxdo, as an X client sees it: the X11 platform
// with the direct driver turned off, the pointer through xdotool, buttons,
// the wheel, keys and typed text through the recording client.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "receiver/input/driver_choice.hpp"
#include "receiver/input/fallback_driver.hpp"
#include "receiver/platform/platform.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

class X11FallbackTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    std::map<std::string, std::string> env = {{"CORVANE_PLATFORM", "x11"},
                                              {"CORVANE_X11_NO_SENDINPUT", "1"}};
    platform_ = platform::select_platform([env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    driver_ = input::get_driver(*platform_);
  }
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<input::InputDriver> driver_;
};

TEST_F(X11FallbackTest, TheFallbackDriverIsChosen) {
  EXPECT_NE(dynamic_cast<input::FallbackDriver*>(driver_.get()), nullptr);
}

TEST_F(X11FallbackTest, PointerMovesRelatively) {
  platform_->set_cursor_pos(100, 200);
  // Small steps, below the server's acceleration threshold.
  for (int i = 0; i < 5; ++i) driver_->move(2.9, -2.9);
  EXPECT_EQ(mouse_location(display()), std::make_pair(110, 190));
}

TEST_F(X11FallbackTest, ButtonsAndWholeWheelNotchesReachTheClient) {
  Recorder recorder(display());
  platform_->set_cursor_pos(300, 400);
  driver_->click("left");
  driver_->double_click("right");
  driver_->button_down("middle");
  driver_->button_up("middle");
  driver_->click("x1");      // unknown: the left button
  driver_->scroll(0, 60);    // half a notch: nothing yet
  driver_->scroll(0, 60);    // the other half: one notch up
  driver_->scroll(0, -240);  // two notches down
  driver_->scroll(120, 0);   // right
  driver_->scroll(-130, 0);  // left, the rest kept
  driver_->scroll(0, -280);  // two notches down, a third of one kept
  driver_->scroll(0, 120);   // a turn: one notch up, the third dropped
  std::vector<std::string> expected = {"button 1 300 400", "button 3 300 400", "button 3 300 400",
                                       "button 2 300 400", "button 1 300 400", "button 4 300 400",
                                       "button 5 300 400", "button 5 300 400", "button 7 300 400",
                                       "button 6 300 400", "button 5 300 400", "button 5 300 400",
                                       "button 4 300 400"};
  EXPECT_EQ(recorder.wait_lines(expected.size()), expected);
}

TEST_F(X11FallbackTest, NamedKeysAndCharactersWithTheirCaseKept) {
  Recorder recorder(display());
  driver_->key_tap("a");
  driver_->key_tap("A");
  driver_->key_combo({"shift", "b"});
  driver_->key_tap("enter");
  driver_->key_tap("é");  // not on the layout
  driver_->key_tap("f5");
  // The library presses Shift itself for the capital.
  std::vector<std::string> expected = {"text a", "key Shift_L", "text A", "key Shift_L",
                                       "text B", "key Return",  "text é", "key F5"};
  EXPECT_EQ(recorder.wait_lines(expected.size()), expected);
}

TEST_F(X11FallbackTest, TextTypesWhateverTheLayoutHas) {
  Recorder recorder(display());
  // Characters the US map lacks, each different, in a fast run.
  const std::string text = "Hi, J! é ß 😀 αβγδεζηθικλμ 😀é";
  driver_->type_string(text);
  EXPECT_EQ(recorder.wait_text(28), text);
}

}  // namespace
}  // namespace corvane::testing::x11
