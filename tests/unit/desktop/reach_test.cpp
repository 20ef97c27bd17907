// Every pixel of the monitor can be brought into view and tapped: the
// viewport walked with the pointer to each corner of monitors of several
// shapes, for upright and sideways phones at every zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/tap_mapping.hpp"

namespace corvane::desktop {
namespace {

struct Shape {
  const char* name;
  int w, h;
};

// The canvas of a 390 x 844 phone at two device pixels per CSS pixel, the
// picture's share of the panel upright and sideways.
const Shape PHONES[] = {{"Portrait", 780, 1224}, {"Landscape", 1688, 560}};
const Shape MONITORS[] = {
    {"Wide16x9", 1920, 1080}, {"Square4x3", 1600, 1200}, {"Ultra21x9", 2560, 1080},
    {"Upright", 1080, 1920},  {"Small", 800, 600},
};
const double ZOOMS[] = {1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};

struct ReachCase {
  Shape phone;
  Shape monitor;
  double zoom;
};

std::vector<ReachCase> all_cases() {
  std::vector<ReachCase> cases;
  for (const Shape& phone : PHONES)
    for (const Shape& monitor : MONITORS)
      for (double zoom : ZOOMS) cases.push_back({phone, monitor, zoom});
  return cases;
}

class DesktopReach : public ::testing::TestWithParam<ReachCase> {
 protected:
  StreamConfig config() const {
    StreamConfig c;
    c.zoom = GetParam().zoom;
    c.phone_w = GetParam().phone.w;
    c.phone_h = GetParam().phone.h;
    return c;
  }
  // Frames with the pointer held still until the viewport stops moving.
  FramePlan settle(Origin& origin, std::int64_t px, std::int64_t py) const {
    const Shape& m = GetParam().monitor;
    FramePlan plan = plan_frame(config(), origin, m.w, m.h, px, py);
    for (int frame = 0; frame < 200; ++frame) {
      const Origin before = origin;
      plan = plan_frame(config(), origin, m.w, m.h, px, py);
      if (origin.x == before.x && origin.y == before.y) return plan;
    }
    ADD_FAILURE() << "the viewport never settled";
    return plan;
  }
};

TEST_P(DesktopReach, EachCornerPixelIsShownAndATapThereClicksIt) {
  const Shape& m = GetParam().monitor;
  Origin origin{m.w / 2.0, m.h / 2.0};
  const std::int32_t corners[4][2] = {{0, 0}, {m.w - 1, 0}, {0, m.h - 1}, {m.w - 1, m.h - 1}};
  for (const auto& corner : corners) {
    SCOPED_TRACE("corner " + std::to_string(corner[0]) + "," + std::to_string(corner[1]));
    FramePlan plan = settle(origin, corner[0], corner[1]);
    ASSERT_GE(corner[0], plan.vp_x);
    ASSERT_LT(corner[0], plan.vp_x + plan.vp_w);
    ASSERT_GE(corner[1], plan.vp_y);
    ASSERT_LT(corner[1], plan.vp_y + plan.vp_h);
    FrameRect frame{plan.vp_x, plan.vp_y, plan.vp_w, plan.vp_h};
    // A tap at the picture's outer corner clicks the corner pixel itself.
    const double edge_x = corner[0] == 0 ? 0.0 : 1.0;
    const double edge_y = corner[1] == 0 ? 0.0 : 1.0;
    platform::Point p = frame_tap_target(frame, edge_x, edge_y, 0, 0);
    EXPECT_EQ(p.x, corner[0]);
    EXPECT_EQ(p.y, corner[1]);
    // A tap in the middle of the picture's corner pixel lands within what
    // that pixel shows.
    const double step_x = static_cast<double>(plan.vp_w) / plan.out_w;
    const double step_y = static_cast<double>(plan.vp_h) / plan.out_h;
    const double mx = corner[0] == 0 ? 0.5 / plan.out_w : 1.0 - 0.5 / plan.out_w;
    const double my = corner[1] == 0 ? 0.5 / plan.out_h : 1.0 - 0.5 / plan.out_h;
    p = frame_tap_target(frame, mx, my, 0, 0);
    EXPECT_LE(std::abs(p.x - corner[0]), step_x);
    EXPECT_LE(std::abs(p.y - corner[1]), step_y);
    EXPECT_TRUE(p.x >= 0 && p.x < m.w && p.y >= 0 && p.y < m.h);
  }
}

TEST_P(DesktopReach, PictureFillsThePhoneUnlessTheMonitorRunsOutThenShowsAllOfThatSide) {
  const Shape& m = GetParam().monitor;
  const Shape& phone = GetParam().phone;
  Origin origin;
  FramePlan plan = plan_frame(config(), origin, m.w, m.h, m.w / 2, m.h / 2);
  ASSERT_LE(plan.vp_w, m.w);
  ASSERT_LE(plan.vp_h, m.h);
  if (GetParam().zoom == 1.0) {
    EXPECT_TRUE(plan.vp_w == m.w && plan.vp_h == m.h) << "the whole monitor at the lowest zoom";
  }
  // The picture never overflows the phone's canvas.
  EXPECT_LE(plan.out_w, phone.w);
  EXPECT_LE(plan.out_h, phone.h);
  if (plan.vp_w < m.w && plan.vp_h < m.h) {
    // Neither side runs out: the viewport has the canvas's shape.
    const double shape = static_cast<double>(plan.vp_h) / plan.vp_w;
    const double want = static_cast<double>(phone.h) / phone.w;
    EXPECT_NEAR(shape, want, 2.0 / std::min(plan.vp_w, plan.vp_h));
  } else {
    // One side is the monitor's whole side; the other follows the canvas
    // shape as far as that allows.
    EXPECT_TRUE(plan.vp_w == m.w || plan.vp_h == m.h);
  }
}

INSTANTIATE_TEST_SUITE_P(ZoomsShapes, DesktopReach, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ReachCase>& info) {
                           std::string zoom =
                               std::to_string(static_cast<int>(info.param.zoom * 100));
                           return std::string(info.param.phone.name) + "_" +
                                  info.param.monitor.name + "_x" + zoom;
                         });

TEST(DesktopGlide, ReachesTheUpperBoundExactly) {
  StreamConfig config;
  config.zoom = 2.0;
  config.phone_w = 780;
  config.phone_h = 1224;
  Origin origin;
  FramePlan plan;
  for (int frame = 0; frame < 60; ++frame) plan = plan_frame(config, origin, 1920, 1080, 1919, 0);
  EXPECT_EQ(origin.x, 960.0);
  EXPECT_EQ(plan.vp_x, 960);
}

}  // namespace
}  // namespace corvane::desktop
