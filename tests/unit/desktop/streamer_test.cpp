// The desktop stream: the frame arithmetic, the header, the tap mapping, the
// limits, the drawing, the icon, the frame builder against a known picture,
// and the streamer's threads (backpressure, stop, a thread that outlives its
// stream, a capture monitor that does not start at the virtual-screen origin).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spng.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/desktop/stream_config.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/image/icon.hpp"
#include "receiver/image/overlay.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/capture.hpp"
#include "receiver/platform/virtual/capture.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::platform {
void PrintTo(const CaptureArea& a, std::ostream* out) {
  *out << "(" << a.left << ", " << a.top << ", " << a.width << " x " << a.height << ")";
}
void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace corvane::platform

namespace corvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using image::Ycc;
using platform::CaptureArea;

// ---------------------------------------------------------------- helpers

struct Rgb {
  int r = 0, g = 0, b = 0;
};

std::int32_t read_le32(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(v);
}

std::array<std::int32_t, 4> header_of(const std::string& frame) {
  return {read_le32(frame, 0), read_le32(frame, 4), read_le32(frame, 8), read_le32(frame, 12)};
}

struct Decoded {
  int width = 0, height = 0, subsampling = -1;
  bool baseline = false;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes the JPEG after a frame's 16-byte header.
Decoded decode_frame(const std::string& frame) {
  Decoded d;
  const auto* jpeg = reinterpret_cast<const unsigned char*>(frame.data()) + FRAME_HEADER_SIZE;
  auto size = static_cast<unsigned long>(frame.size() - FRAME_HEADER_SIZE);
  tjhandle handle = tjInitDecompress();
  int colorspace = 0;
  EXPECT_EQ(
      tjDecompressHeader3(handle, jpeg, size, &d.width, &d.height, &d.subsampling, &colorspace), 0);
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  EXPECT_EQ(tjDecompress2(handle, jpeg, size, d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  // A baseline file has a SOF0 marker; markers are the only FF bytes not
  // followed by 00 in the coded data.
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) d.baseline = true;
  }
  return d;
}

double luma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

void write_png(const fs::path& path, int w, int h,
               const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto p = pixel(x, y);
      std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4);
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(w);
  ihdr.height = static_cast<std::uint32_t>(h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  ASSERT_EQ(spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t len = 0;
  int err = 0;
  void* png = spng_get_png_buffer(ctx, &len, &err);
  ASSERT_NE(png, nullptr);
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(png), static_cast<std::streamsize>(len));
  std::free(png);
  spng_ctx_free(ctx);
}

// A capture session over a picture given as a function of the
// virtual-screen position. It records every grab, and can hold grabs until
// released.
class PatternCapture final : public platform::CaptureSession {
 public:
  using Pattern = std::function<Rgb(std::int64_t, std::int64_t)>;
  PatternCapture(std::vector<CaptureArea> monitors, Pattern pattern)
      : _monitors(std::move(monitors)), _pattern(std::move(pattern)) {}

  std::vector<CaptureArea> monitors() override { return _monitors; }

  void grab(const CaptureArea& area, platform::CapturedImage& out) override {
    {
      std::unique_lock lock(mutex);
      grabs.push_back(area);
      changed.notify_all();
      changed.wait(lock, [this] { return !hold; });
    }
    out.allocate(area.width, area.height, platform::PixelLayout::rgb24);
    for (int y = 0; y < area.height; ++y) {
      std::uint8_t* row = out.row(y);
      for (int x = 0; x < area.width; ++x) {
        Rgb c = _pattern(area.left + x, area.top + y);
        row[x * 3] = static_cast<std::uint8_t>(c.r);
        row[x * 3 + 1] = static_cast<std::uint8_t>(c.g);
        row[x * 3 + 2] = static_cast<std::uint8_t>(c.b);
      }
    }
  }

  // Unset: the capture cannot tell (the default); else its answer.
  bool may_have_changed(const CaptureArea& area) override {
    return !drawn_since_grab.has_value() || *drawn_since_grab || area.width == 0;
  }

  std::size_t grab_count() {
    std::lock_guard lock(mutex);
    return grabs.size();
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CaptureArea> grabs;
  bool hold = false;
  std::optional<bool> drawn_since_grab;

 private:
  std::vector<CaptureArea> _monitors;
  Pattern _pattern;
};

// Capture-facility lists: the bounding box, then the monitors.
std::vector<CaptureArea> one_monitor(CaptureArea m) { return {m, m}; }

Rgb dark(std::int64_t, std::int64_t) { return Rgb{20, 30, 40}; }

// Collects log lines as "level|message" from any thread.
class LogLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(this->mutex_);
    return _lines;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const auto& line : lines()) n += line.find(text) != std::string::npos;
    return n;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    _lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + "|" +
                     std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> _lines;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

StreamConfig worked_example_config() {
  StreamConfig config;
  config.zoom = 2.0;
  config.quality = 85;
  config.phone_w = 390;
  config.phone_h = 700;
  return config;
}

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

// ---------------------------------------------------------------- drawing

image::YccImage grey_image(int w, int h) {
  image::YccImage img;
  img.allocate(w, h);
  img.fill(Ycc{100, 128, 128});
  return img;
}

image::Icon solid_icon(std::uint8_t alpha) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < ICON_SIZE * ICON_SIZE; ++i) rgba.insert(rgba.end(), {255, 0, 0, alpha});
  return image::icon_from_rgba(std::move(rgba), ICON_SIZE);
}

struct CornerCase {
  const char* name;
  int left, top;       // icon top-left
  int x0, y0, x1, y1;  // the expected blended rectangle in the image
};

class DesktopIconCrop : public ::testing::TestWithParam<CornerCase> {};

TEST_P(DesktopIconCrop, OnlyThePartInsideTheImageIsBlended) {
  const CornerCase& c = GetParam();
  image::YccImage img = grey_image(100, 60);
  ASSERT_TRUE(image::blend_icon(img, solid_icon(255), c.left, c.top));
  Ycc red = image::ycc_from_rgb(255, 0, 0);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
      ASSERT_EQ(img.pixel(x, y), inside ? red : (Ycc{100, 128, 128})) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corners, DesktopIconCrop,
                         ::testing::Values(CornerCase{"TopLeft", -24, -30, 0, 0, 24, 18},
                                           CornerCase{"BottomRight", 80, 40, 80, 40, 100, 60},
                                           CornerCase{"Inside", 10, 5, 10, 5, 58, 53}),
                         [](const ::testing::TestParamInfo<CornerCase>& info) {
                           return info.param.name;
                         });

TEST(DesktopIconBlend, BlendsThroughAlphaAndSkipsAnIconOutsideTheImage) {
  image::YccImage img = grey_image(100, 60);
  ASSERT_TRUE(image::blend_icon(img, solid_icon(0), 0, 0));
  EXPECT_EQ(img.pixel(10, 10), (Ycc{100, 128, 128}));
  ASSERT_TRUE(image::blend_icon(img, solid_icon(128), 0, 0));
  Ycc red = image::ycc_from_rgb(255, 0, 0);
  EXPECT_NEAR(img.pixel(10, 10).y, (red.y * 128 + 100 * 127) / 255.0, 1);
  EXPECT_FALSE(image::blend_icon(img, solid_icon(255), 100, 0));
  EXPECT_FALSE(image::blend_icon(img, solid_icon(255), -48, 0));
}

TEST(DesktopCross, TwoWhiteLinesTwoPixelsWideCroppedAtTheBorder) {
  image::YccImage img = grey_image(100, 60);
  image::draw_cross(img, 2, 30, 24);
  Ycc grey{100, 128, 128};
  EXPECT_EQ(img.pixel(0, 30), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(26, 29), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(27, 30), grey);
  EXPECT_EQ(img.pixel(1, 6), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(2, 54), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(2, 55), grey);
  EXPECT_EQ(img.pixel(3, 40), grey);
  EXPECT_EQ(img.pixel(10, 31), grey);
}

// ---------------------------------------------------------------- icon

class DesktopIconFile : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "icon-cursor.png"; }
  testing::TempDir dir_;
};

TEST_F(DesktopIconFile, IsResampledOnceAndReusedWhileTheSizeStays) {
  // Left half opaque blue, right half transparent.
  write_png(path(), 96, 96, [](int x, int) -> std::array<std::uint8_t, 4> {
    return x < 48 ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                  : std::array<std::uint8_t, 4>{0, 0, 0, 0};
  });
  IconCache cache(path());
  auto icon = cache.get(ICON_SIZE);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size, 48);
  EXPECT_EQ(icon->alpha[10 * 48 + 5], 255);
  EXPECT_EQ(icon->alpha[10 * 48 + 42], 0);
  // Premultiplied resampling keeps the edge blue rather than darkened.
  EXPECT_GE(icon->rgba[(10 * 48 + 23) * 4 + 2], 250);

  fs::remove(path());
  EXPECT_EQ(cache.get(ICON_SIZE), icon);
  EXPECT_EQ(cache.get(32), nullptr);  // another size reloads, and the file is gone
}

TEST_F(DesktopIconFile, AFailedLoadIsLoggedAndNotCached) {
  auto sink = std::make_shared<LogLines>();
  log::Logger logger = log::get("receiver.desktop");
  logger->sinks().push_back(sink);
  auto level = logger->level();
  logger->set_level(spdlog::level::debug);
  IconCache cache(path());
  EXPECT_EQ(cache.get(ICON_SIZE), nullptr);
  EXPECT_EQ(sink->count("debug|Could not load cursor icon from " + path().string()), 1);
  write_png(path(), 48, 48, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; });
  EXPECT_NE(cache.get(ICON_SIZE), nullptr);
  logger->set_level(level);
  logger->sinks().pop_back();
}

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

// ---------------------------------------------------------------- streamer

// A streamer on a real event loop, with a sender that records every frame
// and holds its completion until the test releases it.
class DesktopStreamerTest : public ::testing::Test {
 protected:
  DesktopStreamerTest() {
    runner_ = std::thread([this] { io_.run(); });
    log::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(ignored_));
    log::get("receiver.desktop")->sinks().push_back(logs_);
  }
  ~DesktopStreamerTest() override {
    streamer_.reset();
    guard_.reset();
    io_.stop();
    runner_.join();
    log::setup_logging();
  }

  void make_streamer(std::function<std::unique_ptr<platform::CaptureSession>()> open,
                     std::function<std::optional<platform::Point>()> pointer,
                     std::chrono::milliseconds stop_wait = STOP_WAIT) {
    StreamerPlatform p;
    p.open_capture = std::move(open);
    p.get_cursor_pos = std::move(pointer);
    p.set_cursor_pos = [this](std::int32_t x, std::int32_t y) {
      std::lock_guard lock(mutex_);
      moved_to_.push_back(platform::Point{x, y});
      return true;
    };
    p.icon_path = dir_.path() / "missing.png";
    p.stop_wait = stop_wait;
    p.scaler_threads = 1;
    streamer_ = std::make_unique<DesktopStreamer>(std::move(p));
  }

  // The sender of one stream: frames go to `frames`, completions to `dones`.
  struct Recorder {
    std::mutex mutex;
    std::vector<std::string> frames;
    std::vector<SendDone> dones;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return frames.size();
    }
    void complete_one() {
      SendDone done;
      {
        std::lock_guard lock(mutex);
        done = dones.front();
        dones.erase(dones.begin());
      }
      done();
    }
  };
  FrameSender sender_for(std::shared_ptr<Recorder> r) {
    return [r](std::string frame, SendDone done) {
      std::lock_guard lock(r->mutex);
      r->frames.push_back(std::move(frame));
      r->dones.push_back(std::move(done));
    };
  }

  StreamConfig fast_config(int fps = 100) {
    StreamConfig c = worked_example_config();
    c.fps = fps;
    return c;
  }

  testing::TempDir dir_;
  std::ostringstream ignored_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::thread runner_;
  std::shared_ptr<LogLines> logs_ = std::make_shared<LogLines>();
  std::unique_ptr<DesktopStreamer> streamer_;
  std::mutex mutex_;
  std::vector<platform::Point> moved_to_;
};

TEST_F(DesktopStreamerTest, CaptureMonitorAwayFromTheOriginGivesTheUsualFramesAndTaps) {
  // The capture monitor (the first) starts at (1920, 0); the pointer is at
  // (500, 300) of it, as in the usual 800 x 600 example.
  auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
      platform::parse_virtual_monitors("800x600+1920+0,1920x1080+0+0"), "", false,
      platform::steady_clock_ns});
  desktop->set_cursor_pos(2420, 300);
  make_streamer([desktop] { return std::make_unique<platform::VirtualCaptureSession>(desktop); },
                [desktop] { return std::optional<platform::Point>(desktop->get_cursor_pos()); });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(recorder), io_);

  // No send completes, so exactly two frames are built.
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{800, 600}));
  EXPECT_EQ(header_of(recorder->frames[0]), (std::array<std::int32_t, 4>{90, 0, 400, 600}));
  EXPECT_EQ(header_of(recorder->frames[1]), (std::array<std::int32_t, 4>{153, 0, 400, 600}));
  Decoded second = decode_frame(recorder->frames[1]);
  ASSERT_EQ(std::tie(second.width, second.height), std::make_tuple(390, 585));
  // The white cross at (338, 292).
  EXPECT_GT(luma(second.at(338 + 20, 292)), 235);
  EXPECT_GT(luma(second.at(338 - 20, 292)), 235);
  EXPECT_GT(luma(second.at(338, 292 + 20)), 235);
  EXPECT_LT(luma(second.at(338 + 15, 292 + 15)), 220);

  streamer_->move_to_tap(0.5, 0.5);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(moved_to_, (std::vector<platform::Point>{{1920 + 153 + 200, 150}}));
}

TEST_F(DesktopStreamerTest, TwoPendingSendsSkipCaptureUntilOneFinishes) {
  std::atomic<PatternCapture*> capture{nullptr};
  make_streamer(
      [&capture] {
        auto session = std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
        capture = session.get();
        return session;
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(200), sender_for(recorder), io_);
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(streamer_->pending_sends(), 2);
  std::this_thread::sleep_for(100ms);  // some twenty frame intervals
  EXPECT_EQ(recorder->count(), 2u);
  EXPECT_EQ(capture.load()->grab_count(), 2u);

  recorder->complete_one();
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 3; }));
  streamer_->stop();
  EXPECT_EQ(streamer_->pending_sends(), 0);
  // A send that finishes after the stop never takes the count below 0.
  recorder->complete_one();
  EXPECT_EQ(streamer_->pending_sends(), 0);
}

TEST_F(DesktopStreamerTest, StopEndsThePacingWaitAndLogsOnce) {
  make_streamer(
      [] {
        return std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(1), sender_for(recorder), io_);
  EXPECT_TRUE(streamer_->is_running());
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 1; }));
  auto before = std::chrono::steady_clock::now();
  streamer_->stop();
  // Well inside the one-second interval the thread was waiting out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_FALSE(streamer_->is_running());
  streamer_->stop();
  EXPECT_EQ(logs_->count("info|Desktop streamer started (zoom=2.0, quality=85, fps=1)"), 1);
  EXPECT_EQ(logs_->count("info|Desktop streamer stopped"), 1);
}

TEST_F(DesktopStreamerTest, AThreadThatOutlivesItsStopNeverFeedsALaterStream) {
  std::atomic<int> opened{0};
  std::atomic<PatternCapture*> first{nullptr};
  make_streamer(
      [&] {
        auto session = std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
        if (opened++ == 0) {
          session->hold = true;
          first = session.get();  // published before the thread's first grab
        }
        return session;
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      },
      50ms);
  auto old_stream = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(old_stream), io_);
  ASSERT_TRUE(
      wait_until([&] { return first.load() != nullptr && first.load()->grab_count() == 1; }));
  streamer_->stop();  // gives up after 50 ms: the first thread is inside its grab
  EXPECT_EQ(logs_->count("Desktop capture thread did not end within 50 ms"), 1);

  auto new_stream = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(new_stream), io_);
  ASSERT_TRUE(wait_until([&] { return new_stream->count() >= 1; }));
  first.load()->release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(old_stream->count(), 0u);
  EXPECT_TRUE(streamer_->is_running());
  // Keep the first session alive until its thread has let go of it.
  streamer_->stop();
  std::this_thread::sleep_for(50ms);
}

struct OpenFailure {
  const char* name;
  std::function<std::unique_ptr<platform::CaptureSession>()> open;
  const char* logged;
};

class DesktopStreamerOpenFailure : public DesktopStreamerTest,
                                   public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(DesktopStreamerOpenFailure, LogsOneErrorAndEndsTheStream) {
  make_streamer(GetParam().open, [] { return std::optional<platform::Point>(platform::Point{}); });
  streamer_->start(
      fast_config(), [](std::string, SendDone done) { done(); }, io_);
  ASSERT_TRUE(wait_until([&] { return !streamer_->is_running(); }));
  int errors = 0;
  for (const auto& line : logs_->lines()) errors += line.rfind("error|", 0) == 0;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(logs_->count(GetParam().logged), 1);
  // A new start works after such an end.
  streamer_->start(
      fast_config(), [](std::string, SendDone done) { done(); }, io_);
  ASSERT_TRUE(wait_until([&] { return !streamer_->is_running(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopStreamerOpenFailure,
    ::testing::Values(
        OpenFailure{"CaptureCannotBeOpened",
                    []() -> std::unique_ptr<platform::CaptureSession> {
                      throw platform::PlatformError("no desktop");
                    },
                    "Desktop capture could not be opened; the stream ends: no desktop"},
        OpenFailure{
            "NoMonitor",
            [] { return std::make_unique<PatternCapture>(std::vector<CaptureArea>{}, dark); },
            "Desktop capture found no monitor"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

TEST_F(DesktopStreamerTest, ZoomUpdatesAndTapsWorkWhileStopped) {
  make_streamer(
      [] {
        return std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
      },
      [] { return std::optional<platform::Point>(platform::Point{}); });
  EXPECT_EQ(streamer_->config().zoom, DEFAULT_ZOOM);
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{0, 0}));
  streamer_->update_zoom(6.0);
  EXPECT_EQ(streamer_->config().zoom, 4.0);
  // No screen known yet: each extent counts as one pixel.
  EXPECT_EQ(streamer_->tap_point(0.5, 0.5), (platform::Point{0, 0}));
}

}  // namespace
}  // namespace corvane::desktop

namespace corvane::desktop {
namespace {

TEST_F(DesktopStreamerTest, FollowingThePointerTakesItsMonitorAndStartsOnThePointer) {
  auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
      platform::parse_virtual_monitors("800x600+0+0,1920x1080+800+0"), "", false,
      platform::steady_clock_ns});
  desktop->set_cursor_pos(500, 300);
  make_streamer([desktop] { return std::make_unique<platform::VirtualCaptureSession>(desktop); },
                [desktop] { return std::optional<platform::Point>(desktop->get_cursor_pos()); });
  auto recorder = std::make_shared<Recorder>();
  std::mutex notices_mutex;
  std::vector<std::pair<int, int>> notices;
  StreamConfig config = fast_config();
  config.follow_pointer = true;
  streamer_->start(config, sender_for(recorder), io_, [&](int w, int h) {
    std::lock_guard lock(notices_mutex);
    notices.emplace_back(w, h);
  });
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(header_of(recorder->frames[0]), (std::array<std::int32_t, 4>{90, 0, 400, 600}));

  desktop->set_cursor_pos(800 + 1000, 500);
  recorder->complete_one();
  recorder->complete_one();
  ASSERT_TRUE(wait_until([&] { return recorder->count() >= 4; }));
  {
    std::lock_guard lock(notices_mutex);
    EXPECT_EQ(notices, (std::vector<std::pair<int, int>>{{1920, 1080}}));
  }
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{1920, 1080}));
  // Straight onto the pointer, (1000, 500) of the new monitor, and no glide.
  EXPECT_EQ(header_of(recorder->frames[2]), (std::array<std::int32_t, 4>{520, 0, 960, 1080}));
  EXPECT_EQ(header_of(recorder->frames[3]), (std::array<std::int32_t, 4>{520, 0, 960, 1080}));
  // Taps map through the frame and the new monitor's corner.
  streamer_->move_to_tap(FrameRect{520, 0, 960, 1080}, 0.5, 0.25);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(moved_to_, (std::vector<platform::Point>{{800 + 520 + 480, 270}}));
}

}  // namespace
}  // namespace corvane::desktop
