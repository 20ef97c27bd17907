#pragma once
// One desktop frame: the arithmetic of the viewport that follows the pointer
// (its size, its smoothed origin, the picture size and the pointer's place
// in the picture), the binary header, the mapping of a tap back to the
// screen, and the builder that grabs, resamples, draws and encodes.
//
// Viewport origins are relative to the capture monitor's top-left; pointer
// positions are virtual-screen coordinates. The two meet only here, through
// the capture monitor's left and top.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "receiver/desktop/icon_cache.hpp"
#include "receiver/desktop/stream_config.hpp"
#include "receiver/image/jpeg_encoder.hpp"
#include "receiver/image/resampler.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"
#include "receiver/platform/input.hpp"

namespace corvane::desktop {

inline constexpr double SMOOTHING = 0.3;  // share of the way to the target per frame
// Closer than this to its target, the gliding origin takes the target.
inline constexpr double GLIDE_SNAP = 0.5;
inline constexpr int MIN_PHONE_SIZE = 100;
inline constexpr int CROSS_HALF_LENGTH = 24;
inline constexpr std::size_t FRAME_HEADER_SIZE = 16;
// JPEG cannot hold a wider or taller picture.
inline constexpr std::int32_t MAX_PICTURE_SIDE = 65535;

// The smoothed top-left of the viewport, relative to the capture monitor.
struct Origin {
  double x = 0.0;
  double y = 0.0;
};

struct FramePlan {
  std::int32_t vp_x = 0, vp_y = 0, vp_w = 0, vp_h = 0;  // the viewport on the capture monitor
  std::int32_t out_w = 0, out_h = 0;                    // the picture sent
  int quality = 0;
  bool pointer_visible = false;
  std::int32_t cx = 0, cy = 0;  // the pointer in the picture
  friend bool operator==(const FramePlan&, const FramePlan&) = default;
};

// The value truncated toward zero and saturated to the int32 range; NaN
// gives 0.
std::int32_t truncate_to_int32(double value);

// Plans a frame for a capture monitor of screen_w x screen_h (at least
// 1 x 1) and the pointer at (px, py) relative to the monitor's top-left, and
// moves `origin` a step toward the viewport's target. The viewport and the
// picture are at least 1 x 1 pixel, the picture at most MAX_PICTURE_SIDE.
FramePlan plan_frame(const StreamConfig& config, Origin& origin, std::int32_t screen_w,
                     std::int32_t screen_h, std::int64_t px, std::int64_t py);

// The part of the plan's viewport that lies on the capture monitor, in
// virtual-screen coordinates; empty (all zero) when none does.
platform::CaptureArea viewport_on_monitor(const FramePlan& plan,
                                          const platform::CaptureArea& monitor);

// vp_x, vp_y, vp_w, vp_h as signed 32-bit little-endian integers.
std::array<std::uint8_t, FRAME_HEADER_SIZE> frame_header(std::int32_t vp_x, std::int32_t vp_y,
                                                         std::int32_t vp_w, std::int32_t vp_h);

// Where a tap at (nx, ny) of the picture lands, in virtual-screen
// coordinates: the horizontal extent is screen_w / zoom and the vertical
// screen_h / zoom (each truncated; 1 when that side of the screen is 0),
// from the unrounded origin, plus the capture monitor's left and top.
// Throws std::invalid_argument when the result is not a finite number.
platform::Point tap_target(const Origin& origin, std::int32_t screen_w, std::int32_t screen_h,
                           double zoom, double nx, double ny, std::int32_t monitor_left,
                           std::int32_t monitor_top);

// Where a frame's time went, for the benchmark: the grab, the colour
// conversion, the resize (the whole-factor shrink included, which `shrink`
// also gives alone), the pointer overlay and the JPEG encode; `compare` is
// the change check of build_if_changed.
struct FrameTimings {
  std::chrono::nanoseconds capture{0}, compare{0}, convert{0}, resize{0}, shrink{0}, overlay{0},
      encode{0};
};

// Builds frames for one capture thread; owns the scaling context, the
// encoder and the buffers, which it reuses from frame to frame.
class FrameBuilder {
 public:
  explicit FrameBuilder(IconCache& icons, unsigned scaler_threads = 1);

  // Grabs the plan's viewport of `monitor` (only the part on the monitor;
  // the rest is black), resamples it to the picture size when that differs,
  // draws the pointer icon (or the white cross without one) and returns the
  // header followed by the JPEG. Throws on a failed grab or encode.
  std::string build(const FramePlan& plan, platform::CaptureSession& capture,
                    const platform::CaptureArea& monitor);
  // The same, unless the frame would show what the last one built showed:
  // the same viewport, picture size and pointer (the quality aside) and the
  // same grabbed pixels. Then nothing is encoded and the result is empty.
  // The check costs the grab and one comparison with the grab before, or
  // nothing where the capture session knows the viewport was not drawn on.
  std::optional<std::string> build_if_changed(const FramePlan& plan,
                                              platform::CaptureSession& capture,
                                              const platform::CaptureArea& monitor);
  // The last frame built, and its picture encoded once more at `quality`
  // (which becomes the last frame). Empty before the first frame.
  const std::string& last_frame() const { return _last_frame; }
  std::string reencode(int quality);

  // The picture of the last frame before encoding, and its timings.
  const image::YccImage& last_picture() const { return _picture; }
  const FrameTimings& last_timings() const { return _timings; }

 private:
  // Grabs the part of the viewport on the monitor into _grabbed (the grab
  // before it kept in _previous); false when no part of it is on the monitor.
  bool _grab(const FramePlan& plan, platform::CaptureSession& capture,
             const platform::CaptureArea& monitor);
  bool _same_view(const FramePlan& plan) const;
  bool _same_as_last(const FramePlan& plan, bool grabbed) const;
  void _compose_picture(const FramePlan& plan, bool grabbed);
  std::string _encode(const FramePlan& plan);
  void _draw_pointer(const FramePlan& plan);

  IconCache& _icons;
  void _resample(image::YccImage& target);
  void _convert(image::YccImage& target);

  image::Resampler _resampler;
  image::JpegEncoder _encoder;
  platform::CapturedImage _grabbed;
  platform::CapturedImage _previous;
  platform::CaptureArea _grab_area, _previous_area;
  std::optional<FramePlan> _last_plan;
  std::string _last_frame;
  image::YccImage _part;
  image::YccImage _picture;
  FrameTimings _timings;
};

}  // namespace corvane::desktop
