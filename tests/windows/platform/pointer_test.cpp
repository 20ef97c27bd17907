// Injected relative moves and SetCursorPos, read back with GetCursorPos.
// Each test prints where it left the cursor as "CORVANE_POINTER x y"; the
// harness on the Linux side compares the last one with the X server's pointer.
#include <gtest/gtest.h>

#include <cstdio>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::testing {
namespace {

using platform::Point;

// Windows applies pointer acceleration ("Enhance pointer precision") to
// relative mouse input, injected or not, and Wine does the same: a move of
// 37 mickeys may travel 74 pixels. The exact deltas below hold only with it
// switched off, so the test turns it off for the session (not saved to the
// user's profile) and restores it afterwards.
class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, saved_, 0));
    int off[3] = {0, 0, 0};  // both thresholds and the acceleration
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETMOUSE, 0, off, 0));
  }
  void TearDown() override { ::SystemParametersInfoW(SPI_SETMOUSE, 0, saved_, 0); }

  input::SendInputDriver driver_{platform::bind_input_api()};
  int saved_[3] = {};
};

// For the harness: where this test left the cursor (the last line counts).
void report_pointer() {
  auto at = platform::get_cursor_pos();
  ASSERT_TRUE(at);
  std::printf("CORVANE_POINTER %d %d\n", at->x, at->y);
  std::fflush(stdout);
}

struct Move {
  int dx;
  int dy;
  Point expected;
};

TEST_F(PointerTest, RelativeMovesTravelExactlyTheirDelta) {
  ASSERT_TRUE(platform::set_cursor_pos(400, 300));
  ASSERT_EQ(platform::get_cursor_pos(), (Point{400, 300}));
  const Move moves[] = {
      {37, -23, {437, 277}}, {-120, 64, {317, 341}}, {1, 1, {318, 342}},
      {0, -5, {318, 337}},   {250, 180, {568, 517}},
  };
  for (const Move& m : moves) {
    driver_.move(m.dx, m.dy);
    EXPECT_EQ(platform::get_cursor_pos(), m.expected) << "after a move of " << m.dx << "," << m.dy;
  }
  report_pointer();
}

TEST_F(PointerTest, MovesStopAtTheEdgeOfTheDesktop) {
  ASSERT_TRUE(platform::set_cursor_pos(5, 5));
  driver_.move(-50, -80);
  EXPECT_EQ(platform::get_cursor_pos(), (Point{0, 0}));
  int right = ::GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
  int bottom = ::GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1;
  driver_.move(100000, 100000);
  EXPECT_EQ(platform::get_cursor_pos(), (Point{right, bottom}));
  report_pointer();
}

}  // namespace
}  // namespace corvane::testing
