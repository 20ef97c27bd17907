#pragma once
// A tap mapped through the frame the phone showed under the finger, rather
// than through the viewport of the moment the tap arrives.
#include <cstdint>

#include "receiver/platform/input.hpp"

namespace corvane::desktop {

// A frame's header: the viewport on the capture monitor.
struct FrameRect {
  std::int32_t vp_x = 0;
  std::int32_t vp_y = 0;
  std::int32_t vp_w = 0;
  std::int32_t vp_h = 0;
};

// The virtual-screen point at fractions (nx, ny) of that frame:
// (vp_x + nx * vp_w, vp_y + ny * vp_h), each truncated toward zero (a
// fraction within 0..1 kept on the frame: 1.0 is its last pixel), plus the
// capture monitor's left and top. Throws std::invalid_argument when it is
// not a finite point.
platform::Point frame_tap_target(const FrameRect& frame, double nx, double ny,
                                 std::int32_t monitor_left, std::int32_t monitor_top);

}  // namespace corvane::desktop
