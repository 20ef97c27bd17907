// The frame builder against a known picture: what it grabs, skips, scales
// and draws.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- builder

class DesktopFrameBuilder : public ::testing::Test {
 protected:
  fs::path missing_icon() const { return dir_.path() / "missing.png"; }
  testing::TempDir dir_;
  IconCache no_icon_{dir_.path() / "missing.png"};
};

TEST_F(DesktopFrameBuilder, GrabsOnlyTheViewportAndEncodesABaseline444Jpeg) {
  CaptureArea monitor{1920, 0, 800, 600};
  PatternCapture capture(one_monitor(monitor), dark);
  Origin origin;
  FramePlan plan = plan_frame(worked_example_config(), origin, 800, 600, 500, 300);
  FrameBuilder builder(no_icon_);
  std::string frame = builder.build(plan, capture, monitor);

  ASSERT_EQ(capture.grabs.size(), 1u);
  EXPECT_EQ(capture.grabs[0], (CaptureArea{2010, 0, 400, 600}));
  EXPECT_EQ(header_of(frame), (std::array<std::int32_t, 4>{90, 0, 400, 600}));
  Decoded d = decode_frame(frame);
  EXPECT_EQ(d.width, 390);
  EXPECT_EQ(d.height, 585);
  EXPECT_EQ(d.subsampling, TJSAMP_444);
  EXPECT_TRUE(d.baseline);
}

TEST_F(DesktopFrameBuilder, AnUnchangedFrameIsSkippedAndAnyChangeBuildsOneAtOnce) {
  CaptureArea monitor{0, 0, 800, 600};
  std::atomic<int> lit_x{-1};  // one pixel of the screen that may light up
  PatternCapture capture(one_monitor(monitor), [&](std::int64_t x, std::int64_t y) {
    return x == lit_x && y == 300 ? Rgb{255, 255, 255} : Rgb{20, 30, 40};
  });
  StreamConfig config = worked_example_config();
  Origin origin{200.0, 0.0};
  auto plan_at = [&](std::int64_t py) { return plan_frame(config, origin, 800, 600, 400, py); };
  FrameBuilder builder(no_icon_);
  FramePlan still = plan_at(300);
  ASSERT_EQ(origin.x, 200.0);
  EXPECT_TRUE(builder.build_if_changed(still, capture, monitor)) << "the first frame";
  EXPECT_FALSE(builder.build_if_changed(still, capture, monitor)) << "nothing changed";
  EXPECT_FALSE(builder.build_if_changed(still, capture, monitor));
  EXPECT_EQ(capture.grab_count(), 3u) << "each check grabs";

  lit_x = 550;  // one screen pixel inside the viewport
  EXPECT_TRUE(builder.build_if_changed(still, capture, monitor)) << "a one-pixel change";
  EXPECT_FALSE(builder.build_if_changed(still, capture, monitor));
  lit_x = 100;  // outside the viewport: not seen
  EXPECT_TRUE(builder.build_if_changed(still, capture, monitor)) << "the pixel went dark again";
  EXPECT_FALSE(builder.build_if_changed(still, capture, monitor));

  FramePlan moved = plan_at(302);  // the pointer moved, the viewport did not
  ASSERT_EQ(std::tie(moved.vp_x, moved.vp_y), std::tie(still.vp_x, still.vp_y));
  EXPECT_TRUE(builder.build_if_changed(moved, capture, monitor)) << "the pointer moved";
  FramePlan sharper = moved;
  sharper.quality = 95;
  EXPECT_FALSE(builder.build_if_changed(sharper, capture, monitor)) << "the quality alone";
  // The still picture again, sharper: the same header, a larger JPEG.
  const std::string before = builder.last_frame();
  std::string again = builder.reencode(95);
  EXPECT_EQ(header_of(again), header_of(before));
  EXPECT_GT(again.size(), before.size());
  EXPECT_EQ(builder.last_frame(), again);
  // build() always encodes, and what it built counts as the last frame.
  EXPECT_FALSE(builder.build(sharper, capture, monitor).empty());
  EXPECT_FALSE(builder.build_if_changed(sharper, capture, monitor));

  // A capture that knows nothing was drawn is not even grabbed; one that
  // was drawn on is grabbed and compared.
  capture.drawn_since_grab = false;
  const std::size_t grabs = capture.grab_count();
  EXPECT_FALSE(builder.build_if_changed(sharper, capture, monitor));
  EXPECT_EQ(capture.grab_count(), grabs);
  EXPECT_TRUE(builder.build_if_changed(plan_at(320), capture, monitor)) << "the pointer moved";
  EXPECT_EQ(capture.grab_count(), grabs + 1) << "a new view is grabbed whatever the capture says";
  capture.drawn_since_grab = true;
  lit_x = 560;
  EXPECT_TRUE(builder.build_if_changed(plan_at(320), capture, monitor));
}

TEST_F(DesktopFrameBuilder, UnscaledPictureMatchesTheGrabbedRectangle) {
  // Smooth colours that differ in every channel across the picture.
  auto pattern = [](std::int64_t x, std::int64_t y) {
    return Rgb{static_cast<int>(x % 256), static_cast<int>(y % 256),
               static_cast<int>((x + 2 * y) / 3 % 256)};
  };
  CaptureArea monitor{0, 0, 300, 200};
  PatternCapture capture(one_monitor(monitor), pattern);
  StreamConfig config;
  config.zoom = 1.5;
  config.quality = 100;
  config.phone_w = 400;  // wider than the viewport: no resampling
  config.phone_h = 300;
  Origin origin{100.0, 50.0};
  // The pointer on another monitor: the picture stays free of the icon.
  FramePlan plan = plan_frame(config, origin, 300, 200, 5000, 5000);
  ASSERT_EQ(plan.out_w, plan.vp_w);
  ASSERT_EQ(plan.out_h, plan.vp_h);
  FrameBuilder builder(no_icon_);
  Decoded d = decode_frame(builder.build(plan, capture, monitor));
  ASSERT_EQ(d.width, 200);
  ASSERT_EQ(d.height, 150);
  double worst = 0;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      Rgb want = pattern(plan.vp_x + x, plan.vp_y + y);
      Rgb got = d.at(x, y);
      worst = std::max(
          {worst, std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
    }
  }
  EXPECT_LE(worst, 12);
}

TEST_F(DesktopFrameBuilder, ScaledPictureKeepsEachRegionInItsPlace) {
  // Four flat quadrants of the 800 x 600 monitor, which lies at (1920, 0).
  auto pattern = [](std::int64_t x, std::int64_t y) {
    bool right = x - 1920 >= 400, bottom = y >= 300;
    if (!right && !bottom) return Rgb{200, 30, 30};
    if (right && !bottom) return Rgb{30, 200, 30};
    if (!right) return Rgb{30, 30, 200};
    return Rgb{220, 220, 40};
  };
  CaptureArea monitor{1920, 0, 800, 600};
  PatternCapture capture(one_monitor(monitor), pattern);
  StreamConfig config;
  config.zoom = 1.0;
  config.phone_w = 390;
  config.phone_h = 293;
  Origin origin;
  FramePlan plan = plan_frame(config, origin, 800, 600, -10000, -10000);
  ASSERT_EQ(std::tie(plan.vp_w, plan.vp_h, plan.out_w, plan.out_h),
            std::make_tuple(800, 600, 390, 292));
  FrameBuilder builder(no_icon_);
  Decoded d = decode_frame(builder.build(plan, capture, monitor));
  auto near = [](Rgb got, Rgb want) {
    return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 &&
           std::abs(got.b - want.b) <= 8;
  };
  EXPECT_TRUE(near(d.at(97, 73), Rgb{200, 30, 30}));
  EXPECT_TRUE(near(d.at(292, 73), Rgb{30, 200, 30}));
  EXPECT_TRUE(near(d.at(97, 219), Rgb{30, 30, 200}));
  EXPECT_TRUE(near(d.at(292, 219), Rgb{220, 220, 40}));
  EXPECT_TRUE(near(d.at(190, 10), Rgb{200, 30, 30}));  // just left of the split at 195
  EXPECT_TRUE(near(d.at(200, 10), Rgb{30, 200, 30}));
}

TEST_F(DesktopFrameBuilder, ViewportWiderThanTheScreenIsGrabbedOnlyWhereItLiesOnTheScreen) {
  CaptureArea monitor{0, 0, 200, 150};
  PatternCapture capture(one_monitor(monitor), [](std::int64_t, std::int64_t) {
    return Rgb{250, 250, 250};
  });
  StreamConfig config;
  config.zoom = 0.5;  // a viewport twice the screen's width
  config.phone_w = 390;
  config.phone_h = 300;
  Origin origin;
  FramePlan plan = plan_frame(config, origin, 200, 150, 0, 0);
  ASSERT_EQ(std::tie(plan.vp_w, plan.vp_h, plan.out_w), std::make_tuple(400, 150, 390));
  FrameBuilder builder(no_icon_);
  Decoded d = decode_frame(builder.build(plan, capture, monitor));
  ASSERT_EQ(capture.grabs.size(), 1u);
  EXPECT_EQ(capture.grabs[0], (CaptureArea{0, 0, 200, 150}));
  EXPECT_EQ(d.width, 390);
  EXPECT_GT(luma(d.at(50, 50)), 240);  // the screen
  EXPECT_LT(luma(d.at(300, 50)), 15);  // beyond it: black
}

TEST_F(DesktopFrameBuilder, DrawsTheIconOrTheWhiteCrossWithoutOne) {
  CaptureArea monitor{0, 0, 800, 600};
  PatternCapture capture(one_monitor(monitor), dark);
  Origin origin{153.0, 0.0};
  FramePlan plan = plan_frame(worked_example_config(), origin, 800, 600, 500, 300);
  origin = Origin{153.0, 0.0};
  plan = plan_frame(worked_example_config(), origin, 800, 600, 500, 300);
  ASSERT_TRUE(plan.pointer_visible);

  FrameBuilder without(no_icon_);
  without.build(plan, capture, monitor);
  const image::YccImage& crossed = without.last_picture();
  EXPECT_EQ(crossed.pixel(plan.cx + 24, plan.cy), image::YCC_WHITE);
  EXPECT_EQ(crossed.pixel(plan.cx, plan.cy - 24), image::YCC_WHITE);
  EXPECT_NE(crossed.pixel(plan.cx + 10, plan.cy + 10), image::YCC_WHITE);

  fs::path icon_path = dir_.path() / "icon.png";
  write_png(icon_path, 48, 48, [](int, int) {
    return std::array<std::uint8_t, 4>{0, 255, 0, 255};
  });
  IconCache icons(icon_path);
  FrameBuilder with(icons);
  with.build(plan, capture, monitor);
  Ycc green = image::ycc_from_rgb(0, 255, 0);
  EXPECT_EQ(with.last_picture().pixel(plan.cx - 24, plan.cy - 24), green);
  EXPECT_EQ(with.last_picture().pixel(plan.cx + 23, plan.cy + 23), green);
  EXPECT_NE(with.last_picture().pixel(plan.cx + 24, plan.cy), green);
}

}  // namespace
}  // namespace corvane::desktop
