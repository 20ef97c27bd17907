#include "receiver/desktop/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "receiver/image/overlay.hpp"
#include "receiver/log.hpp"

namespace corvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

std::int32_t clamp_side(double value, std::int32_t high) {
  return std::clamp(truncate_to_int32(value), std::int32_t{1}, high);
}

// One smoothing step toward the target; within GLIDE_SNAP of it the origin
// lands on it, so a glide ends exactly at its target (an edge of the monitor
// included) instead of creeping toward it from one side.
double glide(double origin, double target) {
  double next = origin + (target - origin) * SMOOTHING;
  return std::abs(target - next) < GLIDE_SNAP ? target : next;
}

}  // namespace

std::int32_t truncate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(t);
}

FramePlan plan_frame(const StreamConfig& config, Origin& origin, std::int32_t screen_w,
                     std::int32_t screen_h, std::int64_t px, std::int64_t py) {
  const int phone_w = std::max(config.phone_w, MIN_PHONE_SIZE);
  const int phone_h = std::max(config.phone_h, MIN_PHONE_SIZE);
  const double W = screen_w;
  const double H = screen_h;
  constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();

  FramePlan plan;
  plan.quality = config.quality;
  // The viewport has the picture's shape as far as the monitor allows. The
  // zoom divides the side along which the monitor is the narrower of the two
  // shapes (the width for an upright phone on a landscape monitor), so at
  // zoom 1 the viewport is the whole monitor and the picture shows all of it,
  // with bars along the other side. The aspect first, then the product, so
  // that the truncation falls alike everywhere.
  const double aspect = static_cast<double>(phone_h) / static_cast<double>(phone_w);
  const bool tall = std::int64_t{screen_h} * phone_w > std::int64_t{screen_w} * phone_h;
  if (!tall) {
    plan.vp_w = clamp_side(W / config.zoom, INT_MAX32);
    plan.vp_h = std::clamp(std::min(truncate_to_int32(plan.vp_w * aspect), screen_h),
                           std::int32_t{1}, INT_MAX32);
  } else {
    plan.vp_h = clamp_side(H / config.zoom, INT_MAX32);
    plan.vp_w = std::clamp(std::min(truncate_to_int32(plan.vp_h / aspect), screen_w),
                           std::int32_t{1}, INT_MAX32);
  }

  const double tx =
      std::max(0.0, std::min(static_cast<double>(px) - plan.vp_w / 2.0, W - plan.vp_w));
  const double ty =
      std::max(0.0, std::min(static_cast<double>(py) - plan.vp_h / 2.0, H - plan.vp_h));
  origin.x = glide(origin.x, tx);
  origin.y = glide(origin.y, ty);
  plan.vp_x = truncate_to_int32(origin.x);
  plan.vp_y = truncate_to_int32(origin.y);

  // The picture fits the phone's: scaled down to its width, or to its height
  // for a viewport of a taller shape than the phone's.
  if (std::int64_t{plan.vp_h} * phone_w <= std::int64_t{phone_h} * plan.vp_w) {
    plan.out_w = std::min({phone_w, plan.vp_w, MAX_PICTURE_SIDE});
    plan.out_h = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{plan.out_w} * plan.vp_h / plan.vp_w, 1, MAX_PICTURE_SIDE));
  } else {
    plan.out_h = std::min({phone_h, plan.vp_h, MAX_PICTURE_SIDE});
    plan.out_w = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{plan.out_h} * plan.vp_w / plan.vp_h, 1, MAX_PICTURE_SIDE));
  }

  const double scale = static_cast<double>(plan.out_w) / plan.vp_w;
  const double cx = std::trunc(static_cast<double>(px - plan.vp_x) * scale);
  const double cy = std::trunc(static_cast<double>(py - plan.vp_y) * scale);
  plan.pointer_visible = cx >= 0 && cx < plan.out_w && cy >= 0 && cy < plan.out_h;
  if (plan.pointer_visible) {
    plan.cx = static_cast<std::int32_t>(cx);
    plan.cy = static_cast<std::int32_t>(cy);
  }
  return plan;
}

platform::CaptureArea viewport_on_monitor(const FramePlan& plan,
                                          const platform::CaptureArea& monitor) {
  const std::int64_t x0 = std::max<std::int64_t>(plan.vp_x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(plan.vp_y, 0);
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{plan.vp_x} + plan.vp_w, monitor.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{plan.vp_y} + plan.vp_h, monitor.height);
  if (x0 >= x1 || y0 >= y1) return {};
  return platform::CaptureArea{
      static_cast<std::int32_t>(monitor.left + x0), static_cast<std::int32_t>(monitor.top + y0),
      static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

std::array<std::uint8_t, FRAME_HEADER_SIZE> frame_header(std::int32_t vp_x, std::int32_t vp_y,
                                                         std::int32_t vp_w, std::int32_t vp_h) {
  std::array<std::uint8_t, FRAME_HEADER_SIZE> header{};
  const std::int32_t fields[4] = {vp_x, vp_y, vp_w, vp_h};
  for (std::size_t f = 0; f < 4; ++f) {
    auto bits = static_cast<std::uint32_t>(fields[f]);
    for (std::size_t b = 0; b < 4; ++b)
      header[f * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return header;
}

platform::Point tap_target(const Origin& origin, std::int32_t screen_w, std::int32_t screen_h,
                           double zoom, double nx, double ny, std::int32_t monitor_left,
                           std::int32_t monitor_top) {
  const double ew = screen_w == 0 ? 1.0 : std::trunc(screen_w / zoom);
  const double eh = screen_h == 0 ? 1.0 : std::trunc(screen_h / zoom);
  const double x = std::trunc(origin.x + nx * ew) + monitor_left;
  const double y = std::trunc(origin.y + ny * eh) + monitor_top;
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw std::invalid_argument("the tap does not map to a point on the screen");
  }
  return platform::Point{truncate_to_int32(x), truncate_to_int32(y)};
}

FrameBuilder::FrameBuilder(IconCache& icons, unsigned scaler_threads)
    : _icons(icons), _resampler(scaler_threads) {}

void FrameBuilder::_resample(image::YccImage& target) {
  _resampler.resample(_grabbed, target);
  const image::ResampleTimings& t = _resampler.last_timings();
  _timings.convert += t.convert;
  _timings.shrink += t.shrink;
  _timings.resize += t.shrink + t.scale;
}

void FrameBuilder::_convert(image::YccImage& target) {
  _resampler.convert(_grabbed, target);
  _timings.convert += _resampler.last_timings().convert;
}

std::string FrameBuilder::build(const FramePlan& plan, platform::CaptureSession& capture,
                                const platform::CaptureArea& monitor) {
  _timings = FrameTimings{};
  const bool grabbed = _grab(plan, capture, monitor);
  _last_plan = plan;
  _compose_picture(plan, grabbed);
  return _encode(plan);
}

std::optional<std::string> FrameBuilder::build_if_changed(const FramePlan& plan,
                                                          platform::CaptureSession& capture,
                                                          const platform::CaptureArea& monitor) {
  _timings = FrameTimings{};
  // Where the system can tell that nothing was drawn in the viewport since
  // the last grab, there is nothing to grab either.
  if (_same_view(plan) && _grab_area.width > 0 &&
      _grab_area == viewport_on_monitor(plan, monitor) && !capture.may_have_changed(_grab_area)) {
    _last_plan = plan;
    return std::nullopt;
  }
  const bool grabbed = _grab(plan, capture, monitor);
  auto compare_start = Clock::now();
  const bool same = _same_as_last(plan, grabbed);
  _timings.compare = Clock::now() - compare_start;
  _last_plan = plan;
  if (same) return std::nullopt;
  _compose_picture(plan, grabbed);
  return _encode(plan);
}

bool FrameBuilder::_same_view(const FramePlan& plan) const {
  if (!_last_plan) return false;
  FramePlan last = *_last_plan;
  last.quality = plan.quality;
  return last == plan;
}

bool FrameBuilder::_same_as_last(const FramePlan& plan, bool grabbed) const {
  if (!_same_view(plan) || !(_grab_area == _previous_area)) return false;
  if (!grabbed) return true;  // black both times
  return _grabbed.width == _previous.width && _grabbed.height == _previous.height &&
         _grabbed.stride == _previous.stride && _grabbed.layout == _previous.layout &&
         _grabbed.pixels == _previous.pixels;
}

std::string FrameBuilder::_encode(const FramePlan& plan) {
  auto overlay_start = Clock::now();
  if (plan.pointer_visible) {
    try {
      _draw_pointer(plan);
    } catch (const std::exception& e) {
      log::get("receiver.desktop")->debug("Cursor draw failed\n{}", log::safe(e.what()));
    }
  }
  auto encode_start = Clock::now();
  _timings.overlay = encode_start - overlay_start;

  auto header = frame_header(plan.vp_x, plan.vp_y, plan.vp_w, plan.vp_h);
  std::string frame(reinterpret_cast<const char*>(header.data()), header.size());
  _encoder.encode(_picture, plan.quality, frame);
  _timings.encode = Clock::now() - encode_start;
  _last_frame = frame;
  return frame;
}

std::string FrameBuilder::reencode(int quality) {
  if (!_last_plan) return {};
  _last_plan->quality = quality;
  const FramePlan& plan = *_last_plan;
  auto header = frame_header(plan.vp_x, plan.vp_y, plan.vp_w, plan.vp_h);
  std::string frame(reinterpret_cast<const char*>(header.data()), header.size());
  _encoder.encode(_picture, quality, frame);
  _last_frame = frame;
  return frame;
}

bool FrameBuilder::_grab(const FramePlan& plan, platform::CaptureSession& capture,
                         const platform::CaptureArea& monitor) {
  std::swap(_grabbed, _previous);
  _previous_area = _grab_area;
  _grab_area = viewport_on_monitor(plan, monitor);
  if (_grab_area.width == 0) return false;
  auto start = Clock::now();
  capture.grab(_grab_area, _grabbed);
  if (_grabbed.width != _grab_area.width || _grabbed.height != _grab_area.height) {
    throw platform::PlatformError("the grab returned a picture of another size");
  }
  _timings.capture = Clock::now() - start;
  return true;
}

void FrameBuilder::_compose_picture(const FramePlan& plan, bool grabbed) {
  if (!grabbed) {
    _picture.allocate(plan.out_w, plan.out_h);
    _picture.fill(image::YCC_BLACK);
    return;
  }
  const platform::CaptureArea& area = _grab_area;
  const bool whole = area.width == plan.vp_w && area.height == plan.vp_h;
  const bool resized = plan.out_w != plan.vp_w || plan.out_h != plan.vp_h;
  if (whole) {
    if (resized) {
      _picture.allocate(plan.out_w, plan.out_h);
      _resample(_picture);
    } else {
      _convert(_picture);
    }
    return;
  }

  // Only part of the viewport is on the monitor: that part goes to its place
  // in a black picture, scaled like the whole.
  auto to_picture = [&](std::int64_t v, std::int64_t origin) {
    return (v - origin) * plan.out_w / plan.vp_w;
  };
  const std::int64_t vx0 = std::max<std::int64_t>(plan.vp_x, 0);
  const std::int64_t vy0 = std::max<std::int64_t>(plan.vp_y, 0);
  const std::int64_t vx1 = vx0 + area.width;
  const std::int64_t vy1 = vy0 + area.height;
  std::int64_t px0 = std::min<std::int64_t>(to_picture(vx0, plan.vp_x), plan.out_w - 1);
  std::int64_t py0 = std::min<std::int64_t>(to_picture(vy0, plan.vp_y), plan.out_h - 1);
  std::int64_t px1 = std::clamp<std::int64_t>(to_picture(vx1, plan.vp_x), px0 + 1, plan.out_w);
  std::int64_t py1 = std::clamp<std::int64_t>(to_picture(vy1, plan.vp_y), py0 + 1, plan.out_h);
  auto part_w = static_cast<int>(px1 - px0);
  auto part_h = static_cast<int>(py1 - py0);
  if (part_w != area.width || part_h != area.height) {
    _part.allocate(part_w, part_h);
    _resample(_part);
  } else {
    _convert(_part);
  }
  auto paste_start = Clock::now();
  _picture.allocate(plan.out_w, plan.out_h);
  _picture.fill(image::YCC_BLACK);
  _picture.paste(_part, static_cast<int>(px0), static_cast<int>(py0));
  _timings.resize += Clock::now() - paste_start;
}

void FrameBuilder::_draw_pointer(const FramePlan& plan) {
  std::shared_ptr<const image::Icon> icon = _icons.get(ICON_SIZE);
  if (icon) {
    image::blend_icon(_picture, *icon, plan.cx - icon->size / 2, plan.cy - icon->size / 2);
  } else {
    image::draw_cross(_picture, plan.cx, plan.cy, CROSS_HALF_LENGTH);
  }
}

}  // namespace corvane::desktop
