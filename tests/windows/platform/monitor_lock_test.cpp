// The monitor lock with pointer acceleration on: Windows (and Wine) scale a
// relative move, so the injected constrained delta can carry the pointer
// past its monitor's edge; the constraint stage must put it back.
#include <gtest/gtest.h>

#include "receiver/input/monitors.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/server/routes/ws/monitor_constraint.hpp"
#include "receiver/server/routes/ws/movement_coalescer.hpp"

namespace corvane::testing {
namespace {

class MonitorLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, saved_, 0));
    ASSERT_TRUE(::GetCursorPos(&start_));
    // "Enhance pointer precision" with strong acceleration: moves over 10
    // mickeys travel four times as far.
    int accelerated[3] = {6, 10, 2};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETMOUSE, 0, accelerated, 0));
  }
  void TearDown() override {
    ::SystemParametersInfoW(SPI_SETMOUSE, 0, saved_, 0);
    ::SetCursorPos(start_.x, start_.y);
  }

  int saved_[3] = {0, 0, 0};
  POINT start_{};
};

TEST_F(MonitorLockTest, AcceleratedMovesEndOnTheLockedMonitor) {
  auto platform = platform::select_platform(platform::environment_variable);
  input::MonitorManager monitors(input::monitor_platform(*platform));
  if (monitors.count() < 2) GTEST_SKIP() << "needs two monitors side by side";
  const input::MonitorInfo& first = monitors.monitors()[0];
  const int right_edge = static_cast<int>(first.right()) - 1;
  const int y = first.center().y;
  monitors.set_active_index(0);
  monitors.set_lock_to_monitor(true);
  input::SendInputDriver driver(platform->bind_input_api());
  auto constraint = server::ws::monitor_constraint(monitors, driver);

  // Unconstrained, a 19-mickey step is accelerated well beyond 19 pixels.
  ASSERT_TRUE(::SetCursorPos(right_edge - 60, y));
  driver.move(19, 0);
  POINT free_step{};
  ASSERT_TRUE(::GetCursorPos(&free_step));
  ASSERT_GT(free_step.x - (right_edge - 60), 19) << "acceleration is not applied here";

  for (int gap : {19, 5, 0}) {
    ASSERT_TRUE(::SetCursorPos(right_edge - gap, y));
    server::ws::PixelDelta left_over = constraint({40, 0});
    EXPECT_EQ(left_over.dx, 0);
    POINT p{};
    ASSERT_TRUE(::GetCursorPos(&p));
    EXPECT_EQ(p.x, right_edge) << "gap " << gap;
    EXPECT_EQ(p.y, y) << "gap " << gap;
  }
}

}  // namespace
}  // namespace corvane::testing
