#pragma once
// The virtual desktop's picture, which its capture session grabs: on each
// monitor a dark tint of the monitor's colour, a grid, a border in the
// colour and the monitor's number in large digits, and a light band that
// sweeps slowly across, so that a stream of it visibly lives; the
// background's blue shimmers by a few levels every few milliseconds, so that
// every part of the picture changes from one frame to the next. Outside the
// monitors the desktop is black. The picture is a function of the position
// and the time alone.
#include <cstdint>
#include <vector>

#include "receiver/platform/capture.hpp"
#include "receiver/platform/monitors.hpp"

namespace corvane::platform {

inline constexpr int TEST_PICTURE_GRID = 80;        // grid spacing, from each monitor's corner
inline constexpr int TEST_PICTURE_BORDER = 6;       // border width
inline constexpr int TEST_PICTURE_DIGIT_CELL = 20;  // one dot of the 5 x 7 digits
inline constexpr int TEST_PICTURE_BAND_WIDTH = 12;
inline constexpr int TEST_PICTURE_BAND_SPEED = 48;  // pixels per second
inline constexpr int TEST_PICTURE_SHIMMER_STEP_MS = 8;
inline constexpr int TEST_PICTURE_SHIMMER_LEVELS = 16;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Monitor `index` (0-based, system order) is drawn in these colours.
Rgb test_picture_accent(std::size_t index);
// The background at `t_ms` (its blue shimmers; at 0 it is the plain tint).
Rgb test_picture_background(std::size_t index, std::int64_t t_ms = 0);
Rgb test_picture_grid_colour(std::size_t index);
inline constexpr Rgb TEST_PICTURE_DIGIT_COLOUR{240, 240, 240};
inline constexpr Rgb TEST_PICTURE_BAND_COLOUR{200, 200, 200};

// Paints `area` (virtual-screen coordinates) of the picture at `t_ms`
// milliseconds into `out`, which it sizes as RGB.
void paint_test_picture(const std::vector<DisplayMonitor>& monitors, const CaptureArea& area,
                        std::int64_t t_ms, CapturedImage& out);

}  // namespace corvane::platform
