/*
 * Draws on the three full-size planes of a YccImage in place. Both drawing functions first crop
 * their area to the image and then go plane by plane and row by row, so positions partly or wholly
 * outside are allowed. Coordinates are widened to 64 bits before they are added or subtracted,
 * which keeps extreme int positions from overflowing.
 */
#include "receiver/image/overlay.hpp"

#include <algorithm>
#include <cstdint>

namespace corvane::image {
namespace {

std::uint8_t blend(std::uint8_t over, std::uint8_t under, unsigned alpha) {
  // Adding 127 rounds to the nearest level: 200 over 100 at alpha 128 gives 38427 / 255 = 150.
  // Alpha 0 leaves the lower level exactly and alpha 255 replaces it.
  return static_cast<std::uint8_t>((over * alpha + under * (255u - alpha) + 127u) / 255u);
}

// Paints the rectangle [x0, x1) x [y0, y1), clipped to the image.
void fill_rect(YccImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               Ycc colour) {
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, image.width());
  y1 = std::min<std::int64_t>(y1, image.height());
  const std::uint8_t values[3] = {colour.y, colour.cb, colour.cr};
  for (int p = 0; p < 3; ++p) {
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint8_t* row = image.plane(p) + y * image.stride(p);
      // For a rectangle entirely to one side, x1 ends up below x0; the max makes that an empty
      // range instead of a reversed one.
      std::fill(row + x0, row + std::max(x0, x1), values[p]);
    }
  }
}

}  // namespace

bool blend_icon(YccImage& image, const Icon& icon, int left, int top) {
  // These bounds are in icon coordinates: with left at -10, x0 is 10 and the first ten icon
  // columns are skipped.
  std::int64_t x0 = std::max<std::int64_t>(0, -std::int64_t{left});
  std::int64_t x1 = std::min<std::int64_t>(icon.size, std::int64_t{image.width()} - left);
  std::int64_t y0 = std::max<std::int64_t>(0, -std::int64_t{top});
  std::int64_t y1 = std::min<std::int64_t>(icon.size, std::int64_t{image.height()} - top);
  if (x0 >= x1 || y0 >= y1) return false;
  const std::vector<std::uint8_t>* sources[3] = {&icon.y, &icon.cb, &icon.cr};
  for (int p = 0; p < 3; ++p) {
    const std::vector<std::uint8_t>& source = *sources[p];
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint8_t* row = image.plane(p) + (top + y) * image.stride(p);
      std::size_t base = static_cast<std::size_t>(y * icon.size);
      for (std::int64_t x = x0; x < x1; ++x) {
        std::size_t i = base + static_cast<std::size_t>(x);
        std::uint8_t& pixel = row[left + x];
        pixel = blend(source[i], pixel, icon.alpha[i]);
      }
    }
  }
  return true;
}

void draw_cross(YccImage& image, int cx, int cy, int half, Ycc colour) {
  std::int64_t x = cx, y = cy;
  // The far bounds are exclusive, hence the + 1: with cx = 10 and half = 3 the line covers columns
  // 7 to 13. The two lines overlap where they cross, which does no harm as the fill is opaque.
  fill_rect(image, x - half, y - (CROSS_LINE_WIDTH - 1), x + half + 1, y + 1, colour);
  fill_rect(image, x - (CROSS_LINE_WIDTH - 1), y - half, x + 1, y + half + 1, colour);
}

}  // namespace corvane::image
