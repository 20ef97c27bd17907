// Taps on the phone's picture mapped to points on the PC's screen.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- taps

TEST(DesktopTap, VerticalExtentIsTheScreenHeightOverZoom) {
  platform::Point p = tap_target(Origin{197.1, 0.0}, 800, 600, 2.0, 0.5, 0.5, 0, 0);
  EXPECT_EQ(p, (platform::Point{397, 150}));
}

TEST(DesktopTap, AddsTheCaptureMonitorsCorner) {
  platform::Point p = tap_target(Origin{197.1, 0.0}, 800, 600, 2.0, 0.5, 0.5, 1920, 0);
  EXPECT_EQ(p, (platform::Point{2317, 150}));
}

TEST(DesktopTap, UnknownScreenCountsEachSideAsOnePixel) {
  EXPECT_EQ(tap_target(Origin{10.0, 20.0}, 0, 0, 3.0, 2.0, 3.0, 0, 0), (platform::Point{12, 23}));
}

TEST(DesktopTap, NonFiniteTargetIsRefused) {
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(tap_target(Origin{}, 800, 600, 2.0, inf, 0.5, 0, 0), std::invalid_argument);
  EXPECT_THROW(tap_target(Origin{}, 800, 600, 2.0, 0.5, std::nan(""), 0, 0), std::invalid_argument);
}

TEST(DesktopTap, WithItsFrameMapsThroughThatFramesViewport) {
  // Plain fractions of the frame (90, 0, 400, 600): no H / zoom extent.
  EXPECT_EQ(frame_tap_target(FrameRect{90, 0, 400, 600}, 0.25, 0.75, 1920, 0),
            (platform::Point{2110, 450}));
  // The far edge is the frame's last pixel, not the first one past it.
  EXPECT_EQ(frame_tap_target(FrameRect{-5, 7, 10, 10}, 0.0, 1.0, 0, -100),
            (platform::Point{-5, -84}));
  EXPECT_EQ(frame_tap_target(FrameRect{-5, 7, 10, 10}, 1.5, -0.5, 0, 0), (platform::Point{10, 2}));
  EXPECT_THROW(frame_tap_target(FrameRect{0, 0, 400, 600}, INFINITY, 0.5, 0, 0),
               std::invalid_argument);
}

}  // namespace
}  // namespace corvane::desktop
