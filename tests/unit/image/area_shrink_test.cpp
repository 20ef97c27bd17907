#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "receiver/image/area_shrink.hpp"

namespace corvane::image {
namespace {

using platform::CapturedImage;
using platform::PixelLayout;

// Noise with many bytes at 0 and 255, where a rounding or saturation slip
// shows; rows padded past their pixels by `padding` bytes of 0xAB when asked,
// which must never reach the output.
CapturedImage noise(int w, int h, PixelLayout layout, int padding, std::uint32_t seed) {
  CapturedImage img;
  img.allocate(w, h, layout);
  if (padding > 0) {
    img.stride += padding;
    img.pixels.assign(static_cast<std::size_t>(img.stride) * h, 0xAB);
  }
  const int bytes = w * platform::bytes_per_pixel(layout);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t r = seed >> 24;
      img.row(y)[i] = static_cast<std::uint8_t>(r < 48 ? 0 : r < 96 ? 255 : seed >> 8);
    }
  }
  return img;
}

// The vector kernels and the portable loops agree byte for byte: row tails
// that do not fill a vector, columns and rows past the last whole block, and
// padded rows.
TEST(ShrinkByArea, FastestPathMatchesPortableLoops) {
  struct Case {
    int w, h, padding;
  } cases[] = {
      {2, 2, 0},   {5, 5, 0},   {16, 4, 0}, {17, 9, 0},   {33, 8, 3},    {47, 13, 0},
      {64, 16, 0}, {67, 11, 5}, {95, 7, 0}, {131, 21, 0}, {258, 10, 16}, {1921, 9, 0},
  };
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    for (int factor : {2, 3, 4, 5}) {
      if (c.w < factor || c.h < factor) continue;
      for (PixelLayout layout : {PixelLayout::rgb24, PixelLayout::bgrx32}) {
        const CapturedImage in = noise(c.w, c.h, layout, c.padding, ++seed);
        CapturedImage fast, plain;
        detail::shrink_by_area(in, factor, fast, detail::ShrinkPath::fastest);
        detail::shrink_by_area(in, factor, plain, detail::ShrinkPath::portable);
        ASSERT_EQ(fast.width, c.w / factor);
        ASSERT_EQ(fast.height, c.h / factor);
        EXPECT_EQ(fast.pixels, plain.pixels)
            << c.w << "x" << c.h << " padding " << c.padding << " factor " << factor
            << (layout == PixelLayout::rgb24 ? " rgb24" : " bgrx32");
      }
    }
  }
}

}  // namespace
}  // namespace corvane::image
