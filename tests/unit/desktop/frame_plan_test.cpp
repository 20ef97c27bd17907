// The frame arithmetic: the viewport that follows the pointer, its limits,
// and the frame header.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- plan

TEST(DesktopPlan, WorkedExampleFirstAndSecondFrame) {
  Origin origin;
  FramePlan first = plan_frame(worked_example_config(), origin, 800, 600, 500, 300);
  EXPECT_EQ(first.vp_x, 90);
  EXPECT_EQ(first.vp_y, 0);
  EXPECT_EQ(first.vp_w, 400);
  EXPECT_EQ(first.vp_h, 600);  // 717 limited by the screen
  EXPECT_EQ(first.out_w, 390);
  EXPECT_EQ(first.out_h, 585);
  EXPECT_FALSE(first.pointer_visible);  // cx 399 >= 390

  FramePlan second = plan_frame(worked_example_config(), origin, 800, 600, 500, 300);
  EXPECT_DOUBLE_EQ(origin.x, 153.0);
  EXPECT_EQ(second.vp_x, 153);
  EXPECT_TRUE(second.pointer_visible);
  EXPECT_EQ(second.cx, 338);
  EXPECT_EQ(second.cy, 292);
}

TEST(DesktopPlan, PhoneSmallerThan100BehavesAs100) {
  StreamConfig small = worked_example_config();
  small.phone_w = 50;
  small.phone_h = 50;
  StreamConfig hundred = small;
  hundred.phone_w = 100;
  hundred.phone_h = 100;
  Origin a, b;
  FramePlan p = plan_frame(small, a, 800, 600, 500, 300);
  FramePlan q = plan_frame(hundred, b, 800, 600, 500, 300);
  EXPECT_EQ(p.out_w, 100);
  EXPECT_EQ(std::tie(p.vp_x, p.vp_y, p.vp_w, p.vp_h, p.out_w, p.out_h),
            std::tie(q.vp_x, q.vp_y, q.vp_w, q.vp_h, q.out_w, q.out_h));
}

TEST(DesktopPlan, PointerOnePixelLeftOfAScaledViewportGetsTheIconAtTheLeftBorder) {
  Origin origin{143.0, 0.0};
  // The target is 0, so the origin moves to 100.1: the pointer at 99 lies one
  // pixel left of the viewport, and (99 - 100) * 0.975 truncates to 0.
  FramePlan plan = plan_frame(worked_example_config(), origin, 800, 600, 99, 300);
  ASSERT_EQ(plan.vp_x, 100);
  EXPECT_TRUE(plan.pointer_visible);
  EXPECT_EQ(plan.cx, 0);
  EXPECT_EQ(plan.cy, 292);
}

TEST(DesktopPlan, PointerOnAnotherMonitorKeepsTheViewportAtTheNearestEdgeWithoutIcon) {
  Origin origin{400.0, 0.0};
  // 1200 is 400 pixels right of an 800-pixel capture monitor.
  FramePlan plan = plan_frame(worked_example_config(), origin, 800, 600, 1200, 300);
  EXPECT_EQ(plan.vp_x, 400);
  EXPECT_FALSE(plan.pointer_visible);
}

struct DegenerateCase {
  const char* name;
  double zoom;
  int phone_w;
  int phone_h;
};

class DesktopPlanLimits : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DesktopPlanLimits, EveryValueStillGivesAPictureOfAtLeastOnePixel) {
  StreamConfig config;
  config.zoom = GetParam().zoom;
  config.phone_w = GetParam().phone_w;
  config.phone_h = GetParam().phone_h;
  Origin origin;
  for (int frame = 0; frame < 3; ++frame) {
    FramePlan plan = plan_frame(config, origin, 1920, 1080, 960, 540);
    EXPECT_GE(plan.vp_w, 1);
    EXPECT_GE(plan.vp_h, 1);
    EXPECT_GE(plan.out_w, 1);
    EXPECT_GE(plan.out_h, 1);
    EXPECT_LE(plan.out_w, MAX_PICTURE_SIDE);
    EXPECT_LE(plan.out_h, MAX_PICTURE_SIDE);
    EXPECT_GE(plan.vp_x, 0);
    EXPECT_TRUE(std::isfinite(origin.x) && std::isfinite(origin.y));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Degenerate, DesktopPlanLimits,
    ::testing::Values(DegenerateCase{"ZoomFarAboveTheScreenWidth", 1e9, 390, 700},
                      DegenerateCase{"TinyZoom", 1e-300, 390, 700},
                      DegenerateCase{"ZoomBelowOneAndHugePhone", 0.01,
                                     std::numeric_limits<int>::max(), 700},
                      DegenerateCase{"VeryWidePhone", 2.0, std::numeric_limits<int>::max(), 100},
                      DegenerateCase{"VeryTallPhone", 2.0, 100, std::numeric_limits<int>::max()},
                      DegenerateCase{"NegativePhone", 2.0, -5, -5}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- header

TEST(DesktopFrameHeader, IsFourSignedLittleEndianInt32s) {
  auto header = frame_header(90, 0, 400, -2);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{90, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x01, 0, 0, 0xFE, 0xFF,
                                              0xFF, 0xFF}));
}

}  // namespace
}  // namespace corvane::desktop
