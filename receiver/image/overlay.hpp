#pragma once
// Drawing onto a YccImage: an icon blended through its alpha, and a cross of
// two lines. Both are cropped to the image.
#include "receiver/image/icon.hpp"
#include "receiver/image/ycc_image.hpp"

namespace corvane::image {

inline constexpr int CROSS_LINE_WIDTH = 2;

// Blends `icon` with its top-left at (left, top), through its alpha channel,
// keeping only the part inside the image. Returns whether anything lay
// inside.
bool blend_icon(YccImage& image, const Icon& icon, int left, int top);

// Two lines in `colour`, CROSS_LINE_WIDTH pixels wide, crossing at (cx, cy):
// from (cx - half, cy) to (cx + half, cy) across rows cy - 1 and cy, and from
// (cx, cy - half) to (cx, cy + half) across columns cx - 1 and cx.
void draw_cross(YccImage& image, int cx, int cy, int half, Ycc colour = YCC_WHITE);

}  // namespace corvane::image
