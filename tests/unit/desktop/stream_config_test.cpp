// The stream's limits: what lies outside is brought in.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- limits

struct LimitCase {
  const char* name;
  StreamConfig given;
  StreamConfig expected;
};

class DesktopStreamLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DesktopStreamLimits, OnlyWhatLiesOutsideIsBroughtIn) {
  StreamConfig got = within_stream_limits(GetParam().given);
  const StreamConfig& want = GetParam().expected;
  EXPECT_DOUBLE_EQ(got.zoom, want.zoom);
  EXPECT_EQ(got.quality, want.quality);
  EXPECT_EQ(got.fps, want.fps);
  EXPECT_EQ(got.phone_w, want.phone_w);
  EXPECT_EQ(got.phone_h, want.phone_h);
}

constexpr double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopStreamLimits,
    ::testing::Values(
        LimitCase{"InsideIsKept", {2.5, 40, 60, 50, 60}, {2.5, 40, 60, 50, 60}},
        LimitCase{"ZeroZoom", {0.0, 85, 15, 390, 700}, {1.0, 85, 15, 390, 700}},
        LimitCase{"TinyZoom", {1e-9, 85, 15, 390, 700}, {1.0, 85, 15, 390, 700}},
        LimitCase{"NegativeZoom", {-2.0, 85, 15, 390, 700}, {1.0, 85, 15, 390, 700}},
        LimitCase{"ZoomAboveFour", {6.0, 85, 15, 390, 700}, {4.0, 85, 15, 390, 700}},
        LimitCase{"InfiniteZoom", {INF, 85, 15, 390, 700}, {4.0, 85, 15, 390, 700}},
        LimitCase{"FpsBelowOne", {2.0, 85, 0, 390, 700}, {2.0, 85, 1, 390, 700}},
        LimitCase{"FpsAboveSixty", {2.0, 85, 2147483647, 390, 700}, {2.0, 85, 60, 390, 700}},
        LimitCase{"QualityBelowScale", {2.0, -4, 15, 390, 700}, {2.0, 1, 15, 390, 700}},
        LimitCase{"QualityAboveScale", {2.0, 250, 15, 390, 700}, {2.0, 100, 15, 390, 700}}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(DesktopStreamLimits, ZoomUpdatesStayWithinOneToFour) {
  EXPECT_EQ(clamp_zoom(6.0), 4.0);
  EXPECT_EQ(clamp_zoom(0.5), 1.0);
  EXPECT_EQ(clamp_zoom(2.5), 2.5);
  EXPECT_EQ(clamp_zoom(std::nan("")), 1.0);
}

TEST(DesktopStreamLimits, FrameIntervalIsOneOverFpsWithAFloor) {
  EXPECT_EQ(frame_interval(15), std::chrono::nanoseconds(66'666'666));
  EXPECT_EQ(frame_interval(1), std::chrono::seconds(1));
  EXPECT_EQ(frame_interval(std::numeric_limits<int>::max()), MIN_FRAME_INTERVAL);
}

}  // namespace
}  // namespace corvane::desktop
