#include "receiver/desktop/tap_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "receiver/desktop/frame.hpp"

namespace corvane::desktop {

namespace {

// The pixel at fraction f of a side `size` pixels long: a fraction within
// 0..1 stays on the frame, so the far edge (1.0, which a rounded fraction can
// reach) is the last pixel rather than the first one past it.
double along(std::int32_t start, std::int32_t size, double f) {
  double offset = f * size;
  if (f >= 0.0 && f <= 1.0 && size > 0) offset = std::min(offset, size - 1.0);
  return std::trunc(start + offset);
}

}  // namespace

platform::Point frame_tap_target(const FrameRect& frame, double nx, double ny,
                                 std::int32_t monitor_left, std::int32_t monitor_top) {
  const double x = along(frame.vp_x, frame.vp_w, nx) + monitor_left;
  const double y = along(frame.vp_y, frame.vp_h, ny) + monitor_top;
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw std::invalid_argument("the tap does not map to a point on the screen");
  }
  return platform::Point{truncate_to_int32(x), truncate_to_int32(y)};
}

}  // namespace corvane::desktop
