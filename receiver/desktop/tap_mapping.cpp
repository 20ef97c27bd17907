#include "receiver/desktop/tap_mapping.hpp"

#include <cmath>
#include <stdexcept>

#include "receiver/desktop/frame.hpp"

namespace corvane::desktop {

platform::Point frame_tap_target(const FrameRect& frame, double nx, double ny,
                                 std::int32_t monitor_left, std::int32_t monitor_top) {
  const double x = std::trunc(frame.vp_x + nx * frame.vp_w) + monitor_left;
  const double y = std::trunc(frame.vp_y + ny * frame.vp_h) + monitor_top;
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw std::invalid_argument("the tap does not map to a point on the screen");
  }
  return platform::Point{truncate_to_int32(x), truncate_to_int32(y)};
}

}  // namespace corvane::desktop
