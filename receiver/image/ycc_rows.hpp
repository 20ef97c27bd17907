#pragma once
// Packed pixels to the Y, Cb, Cr of JPEG (full range, BT.601 weights) one
// row at a time, in 15-bit fixed point: grays keep Cb = Cr = 128 exactly
// and every level is within one of the exact conversion.
#include <cstdint>

#include "receiver/platform/capture.hpp"

namespace corvane::image {

// The bytes a row handed to ycc_row must have past its last pixel.
inline constexpr int YCC_ROW_SLACK = 8;

// Converts `width` pixels of `layout` at `pixels` into the three rows.
// `portable` takes the code every processor runs (the same levels).
void ycc_row(platform::PixelLayout layout, const std::uint8_t* pixels, int width, std::uint8_t* y,
             std::uint8_t* cb, std::uint8_t* cr, bool portable = false);

}  // namespace corvane::image
