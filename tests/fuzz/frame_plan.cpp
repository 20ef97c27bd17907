// The frame planner: any stream configuration, screen and pointer give a
// viewport and a picture within their bounds, a header that says what was
// planned, and taps that map to finite points. Small plans are also built
// into real frames from a grab, so that a viewport that leaves the monitor
// is pasted into the picture within its buffers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/desktop/stream_config.hpp"
#include "receiver/platform/capture.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

using namespace corvane;

namespace {

// Grabs a patterned picture of exactly the area asked for.
class PatternCapture final : public platform::CaptureSession {
 public:
  std::vector<platform::CaptureArea> monitors() override { return {}; }
  void grab(const platform::CaptureArea& area, platform::CapturedImage& out) override {
    FUZZ_CHECK(area.width > 0 && area.height > 0, "a grab asks for pixels");
    // Widened to 64 bits before adding, since a left edge of 5000 plus a width near the int32
    // maximum would overflow 32 bits. The far edge may equal the monitor's edge but not pass it.
    FUZZ_CHECK(
        area.left >= monitor.left && area.top >= monitor.top &&
            std::int64_t{area.left} + area.width <= std::int64_t{monitor.left} + monitor.width &&
            std::int64_t{area.top} + area.height <= std::int64_t{monitor.top} + monitor.height,
        "a grab stays on the monitor");
    out.allocate(area.width, area.height, layout);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      // The cast to one byte keeps the sum modulo 256, so a negative left edge wraps predictably:
      // with left -3, pixel byte 0 is 253 and byte 1 is 4.
      out.pixels[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(area.left));
    }
  }
  static constexpr int MAX_GRAB_SIDE = 512;
  // Must be set before the first grab, which measures the requested area against it.
  platform::CaptureArea monitor;
  platform::PixelLayout layout = platform::PixelLayout::rgb24;
};

// `field` counts 32-bit little-endian values, not bytes: field 2 is read from bytes 8 to 11. The
// length is not checked here, so the caller must know the frame is long enough.
std::int32_t read_i32(const std::string& frame, std::size_t field) {
  std::uint32_t bits = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    // The inner cast to an unsigned byte comes first because char may be signed: a byte of 0xFE
    // would otherwise widen to 0xFFFFFFFE and set the bits of the higher bytes as well.
    bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(frame[field * 4 + b])) << (8 * b);
  }
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Mixes wide finite values, small ones near zero, whole numbers and raw bit patterns; only the
// last can yield NaN or an infinity.
double any_double(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeFloatingPoint<double>();
    case 1: return in.ConsumeFloatingPointInRange(-8.0, 8.0);
    case 2: return static_cast<double>(in.ConsumeIntegral<std::int64_t>());
    default: {
      double d;
      std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      std::memcpy(&d, &bits, sizeof d);
      return d;  // NaN and infinities too
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both objects live across inputs, and the icons come first because the builder is constructed
  // from them.
  static desktop::IconCache icons(desktop::default_cursor_icon_path());
  static desktop::FrameBuilder builder(icons, 1);
  fuzz::setup_fuzz_env();
  FuzzedDataProvider in(data, size);

  // Drawn first because it bounds the phone and screen sizes below and decides whether frames are
  // really built.
  const bool small = in.ConsumeBool();
  desktop::StreamConfig config;
  config.zoom = any_double(in);
  config.quality = in.ConsumeIntegral<int>();
  config.fps = in.ConsumeIntegral<int>();
  config.phone_w = small ? in.ConsumeIntegralInRange(-10, 300) : in.ConsumeIntegral<int>();
  config.phone_h = small ? in.ConsumeIntegralInRange(-10, 300) : in.ConsumeIntegral<int>();
  config = desktop::within_stream_limits(config);
  // NaN fails both comparisons, while an infinite zoom would pass them.
  FUZZ_CHECK(config.zoom > 0 && config.zoom == config.zoom, "a usable zoom");
  FUZZ_CHECK(config.quality >= desktop::MIN_QUALITY && config.quality <= desktop::MAX_QUALITY,
             "quality within the IJG scale");
  FUZZ_CHECK(desktop::frame_interval(config.fps) >= desktop::MIN_FRAME_INTERVAL, "paced");

  const std::int32_t max_side = small ? 300 : std::numeric_limits<std::int32_t>::max();
  const std::int32_t screen_w = in.ConsumeIntegralInRange<std::int32_t>(1, max_side);
  const std::int32_t screen_h = in.ConsumeIntegralInRange<std::int32_t>(1, max_side);
  // Braces evaluate left to right, so x is drawn before y and an input always replays alike. Both
  // ends are included: the origin may equal the screen size, one past the last pixel.
  desktop::Origin origin{in.ConsumeFloatingPointInRange<double>(0, screen_w),
                         in.ConsumeFloatingPointInRange<double>(0, screen_h)};
  platform::CaptureArea monitor{in.ConsumeIntegralInRange(-5000, 5000),
                                in.ConsumeIntegralInRange(-5000, 5000), screen_w, screen_h};

  for (int frame = 0; frame < 4 && in.remaining_bytes() > 0; ++frame) {
    // The remainder keeps the sign, so the pointer can also fall left of or above the screen: a
    // small run gives -1199 to 1199. The product needs 64 bits when max_side is the int32 maximum.
    const std::int64_t px = in.ConsumeIntegral<std::int64_t>() % (std::int64_t{4} * max_side);
    const std::int64_t py = in.ConsumeIntegral<std::int64_t>() % (std::int64_t{4} * max_side);
    desktop::FramePlan plan = desktop::plan_frame(config, origin, screen_w, screen_h, px, py);

    FUZZ_CHECK(plan.vp_w >= 1 && plan.vp_h >= 1, "a viewport of at least one pixel");
    FUZZ_CHECK(plan.out_w >= 1 && plan.out_h >= 1, "a picture of at least one pixel");
    FUZZ_CHECK(plan.out_w <= desktop::MAX_PICTURE_SIDE && plan.out_h <= desktop::MAX_PICTURE_SIDE,
               "a picture JPEG can hold");
    FUZZ_CHECK(plan.vp_h <= screen_h, "the viewport is no taller than the screen");
    if (plan.pointer_visible) {
      FUZZ_CHECK(plan.cx >= 0 && plan.cx < plan.out_w && plan.cy >= 0 && plan.cy < plan.out_h,
                 "a visible pointer lies in the picture");
    }

    const double nx = any_double(in);
    const double ny = any_double(in);
    // Only invalid_argument counts as a refusal; another exception type would escape and end the
    // run.
    try {
      desktop::tap_target(origin, screen_w, screen_h, config.zoom, nx, ny, monitor.left,
                          monitor.top);
    } catch (const std::invalid_argument&) {
      // A tap that maps to no point is refused, never turned into one.
    }

    // In a small run the height is already at most 300 by the check against the screen, so only
    // the width can exceed this limit.
    if (small && plan.vp_w <= PatternCapture::MAX_GRAB_SIDE &&
        plan.vp_h <= PatternCapture::MAX_GRAB_SIDE) {
      PatternCapture capture;
      capture.monitor = monitor;
      capture.layout =
          in.ConsumeBool() ? platform::PixelLayout::rgb24 : platform::PixelLayout::bgrx32;
      std::string built = builder.build(plan, capture, monitor);
      // Checked before the header fields are read, as read_i32 relies on the length.
      FUZZ_CHECK(built.size() > desktop::FRAME_HEADER_SIZE, "a header and a picture");
      FUZZ_CHECK(read_i32(built, 0) == plan.vp_x && read_i32(built, 1) == plan.vp_y &&
                     read_i32(built, 2) == plan.vp_w && read_i32(built, 3) == plan.vp_h,
                 "the header holds the planned viewport");
      FUZZ_CHECK(builder.last_picture().width() == plan.out_w &&
                     builder.last_picture().height() == plan.out_h,
                 "the picture has the planned size");
    }
  }
  return 0;
}
