// The fallback driver on user32's older entry points (mouse_event,
// keybd_event): relative moves read back with GetCursorPos, keys and text
// into a real edit control, characters the layout lacks included.
//
// FallbackWitnessTest drives another program's window (the input witness)
// and runs only when the Wine harness starts it beside that window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "receiver/input/fallback_driver.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/input_library.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "tests/windows/platform/edit_window.hpp"
#include "tests/windows/platform/wide.hpp"

namespace corvane::testing {
namespace {

using platform::Point;

void report_pointer() {
  auto at = platform::get_cursor_pos();
  ASSERT_TRUE(at);
  std::printf("CORVANE_POINTER %d %d\n", at->x, at->y);
  std::fflush(stdout);
}

// Relative motion is accelerated unless the session's setting is off (see
// pointer_test.cpp).
class FallbackPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, saved_, 0));
    int off[3] = {0, 0, 0};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETMOUSE, 0, off, 0));
  }
  void TearDown() override { ::SystemParametersInfoW(SPI_SETMOUSE, 0, saved_, 0); }

  input::FallbackDriver driver_{platform::make_mouse_controller(),
                                platform::make_keyboard_controller()};
  int saved_[3] = {};
};

TEST_F(FallbackPointerTest, RelativeMovesTravelExactlyTheirDelta) {
  ASSERT_TRUE(platform::set_cursor_pos(600, 400));
  driver_.move(37, -23);
  EXPECT_EQ(platform::get_cursor_pos(), (Point{637, 377}));
  driver_.move(-120.9, 64.9);
  EXPECT_EQ(platform::get_cursor_pos(), (Point{517, 441}));
  report_pointer();
}

TEST(FallbackTypingTest, TextWithCharactersTheLayoutLacksArrivesExactly) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  input::FallbackDriver driver{platform::make_mouse_controller(),
                               platform::make_keyboard_controller()};
  const std::string typed = "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Hi é€😀"
  driver.type_string(typed);
  EXPECT_EQ(narrow(window.wait_for_text(widen(typed), std::chrono::seconds(5))), typed);
  driver.key_tap("\xC3\xA9");  // é: no key on a US layout
  EXPECT_EQ(narrow(window.wait_for_text(widen(typed + "\xC3\xA9"), std::chrono::seconds(5))),
            typed + "\xC3\xA9");
}

TEST(FallbackTypingTest, KeysShiftedCharactersAndCombosReachTheControl) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  input::FallbackDriver driver{platform::make_mouse_controller(),
                               platform::make_keyboard_controller()};
  driver.type_string("aB!d");  // B and ! need Shift, pressed around the key
  ASSERT_EQ(window.wait_for_text(L"aB!d", std::chrono::seconds(5)), L"aB!d");
  driver.key_tap("backspace");
  EXPECT_EQ(window.wait_for_text(L"aB!", std::chrono::seconds(5)), L"aB!");
  driver.key_combo({"shift", "home"});  // selects everything
  driver.key_tap("Q");                  // replaces it, upper case kept
  EXPECT_EQ(window.wait_for_text(L"Q", std::chrono::seconds(5)), L"Q");
  EXPECT_EQ(::GetKeyState(VK_SHIFT) & 0x8000, 0) << "Shift stayed down";
}

// The wheel deltas the focused control receives.
std::vector<int> g_wheel;
WNDPROC g_edit_proc = nullptr;

LRESULT CALLBACK record_wheel(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEWHEEL) {
    g_wheel.push_back(GET_WHEEL_DELTA_WPARAM(wparam));
    return 0;
  }
  return ::CallWindowProcW(g_edit_proc, window, message, wparam, lparam);
}

// Whole notches: what is short of one waits for the same direction, and a
// turn of the wheel drops it.
TEST(FallbackWheelTest, ATurnDropsThePartNotchOfTheOtherWay) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  HWND edit = ::GetFocus();
  g_wheel.clear();
  g_edit_proc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record_wheel)));
  ASSERT_TRUE(platform::set_cursor_pos(200, 90));  // over the control
  input::FallbackDriver driver{platform::make_mouse_controller(),
                               platform::make_keyboard_controller()};
  driver.scroll(0, -280);  // two notches down, a third of one waits
  driver.scroll(0, 120);   // a turn: one notch up
  EditWindow::pump(std::chrono::milliseconds(300));
  ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_edit_proc));
  int down = 0;
  for (int delta : g_wheel) down += delta < 0 ? delta : 0;
  EXPECT_EQ(down, -240);
  ASSERT_FALSE(g_wheel.empty());
  EXPECT_EQ(g_wheel.back(), 120);
  report_pointer();  // the pointer was put over the control
}

TEST(FallbackLibraryTest, BindsTheLegacyEntryPoints) {
  EXPECT_NE(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "mouse_event"), nullptr);
  EXPECT_NE(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "keybd_event"), nullptr);
  EXPECT_NO_THROW(platform::make_mouse_controller());
  EXPECT_NO_THROW(platform::make_keyboard_controller());
}

// Run by the Wine harness while the input witness has the focus: it checks
// that the X pointer moved and what the witness reports.
TEST(FallbackWitnessTest, MovesClicksAndTypesIntoTheWitness) {
  input::FallbackDriver driver{platform::make_mouse_controller(),
                               platform::make_keyboard_controller()};
  driver.move(30, 20);
  driver.click(input::MouseButton::left);
  driver.type_string("Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EditWindow::pump(std::chrono::milliseconds(300));
  report_pointer();
}

}  // namespace
}  // namespace corvane::testing
