#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/image/area_shrink.hpp"
#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/resampler.hpp"
#include "receiver/image/ycc_image.hpp"

namespace corvane::image {
namespace {

using platform::CapturedImage;
using platform::PixelLayout;

// A desktop-like picture with detail at every scale: gradients, sharp-edged
// windows, one-pixel lines and blocks of text-sized dots.
CapturedImage detailed_picture(int w, int h, PixelLayout layout) {
  CapturedImage img;
  img.allocate(w, h, layout);
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  auto put = [&](int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(x, y, x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h));
  }
  for (int n = 0; n < 40; ++n) {  // windows
    int x0 = next() % w, y0 = next() % h, ww = 20 + next() % (w / 3), hh = 20 + next() % (h / 3);
    int r = next() % 256, g = next() % 256, b = next() % 256;
    for (int y = y0; y < y0 + hh; ++y) {
      for (int x = x0; x < x0 + ww; ++x) put(x, y, r, g, b);
    }
    for (int x = x0; x < x0 + ww; ++x) put(x, y0, 0, 0, 0);  // a one-pixel border
    for (int y = y0; y < y0 + hh; ++y) put(x0, y, 0, 0, 0);
    for (int row = y0 + 6; row + 8 < y0 + hh; row += 12) {  // lines of "text"
      for (int x = x0 + 4; x + 4 < x0 + ww; ++x) {
        for (int dy = 0; dy < 8; ++dy) {
          if (next() % 4 == 0) put(x, row + dy, 255 - r, 255 - g, 255 - b);
        }
      }
    }
  }
  const int bpp = bytes_per_pixel(layout);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      std::uint8_t* d = img.row(y) + x * bpp;
      if (layout == PixelLayout::rgb24) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 0;
      }
    }
  }
  return img;
}

struct Geometry {
  int src_w, src_h, dst_w, dst_h;
};

// Frames of a 390-pixel phone: an 800x600 screen at zoom 2, 1920x1080 at
// zoom 1 and 2, 3840x2160 at zoom 1, and odd sizes whose last columns and
// rows do not fill a block.
class AgainstDirectLanczos : public testing::TestWithParam<std::tuple<Geometry, PixelLayout>> {};

TEST_P(AgainstDirectLanczos, StaysAbove40Decibels) {
  auto [g, layout] = GetParam();
  CapturedImage picture = detailed_picture(g.src_w, g.src_h, layout);
  YccImage direct, resampled;
  direct.allocate(g.dst_w, g.dst_h);
  resampled.allocate(g.dst_w, g.dst_h);
  LanczosScaler(1).scale(picture, direct);
  Resampler resampler(1);
  resampler.resample(picture, resampled);
  EXPECT_GE(psnr(direct, resampled), 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, AgainstDirectLanczos,
    testing::Combine(testing::Values(Geometry{400, 600, 390, 585}, Geometry{1920, 1080, 390, 219},
                                     Geometry{960, 1080, 390, 438}, Geometry{3840, 2160, 390, 219},
                                     Geometry{1001, 999, 100, 99}),
                     testing::Values(PixelLayout::rgb24, PixelLayout::bgrx32)));

// The whole factor leaves Lanczos a reduction of at least 2.4, on the
// tighter side.
TEST(WholeShrinkFactor, LeavesLanczosAtLeastItsReductionOnBothSides) {
  struct Case {
    int src_w, src_h, dst_w, dst_h, factor;
  } cases[] = {
      {400, 600, 390, 585, 1},   {960, 1080, 390, 438, 1}, {1920, 1080, 390, 219, 2},
      {3840, 2160, 390, 219, 4}, {1000, 300, 100, 100, 1}, {4000, 4000, 10, 10, MAX_SHRINK_FACTOR},
      {100, 100, 200, 200, 1},   {960, 960, 100, 100, 4},  {959, 960, 100, 100, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_shrink_factor(c.src_w, c.src_h, c.dst_w, c.dst_h), c.factor)
        << c.src_w << "x" << c.src_h << " -> " << c.dst_w << "x" << c.dst_h;
  }
}

// Each channel of a block becomes its rounded mean; the column and row
// past the last whole block are left out. Nine blocks make one vector step
// and a tail.
TEST(ShrinkByArea, AveragesWholeBlocksPerChannel) {
  for (int factor : {2, 3, 4, 5}) {
    for (PixelLayout layout : {PixelLayout::rgb24, PixelLayout::bgrx32}) {
      const int bpp = bytes_per_pixel(layout);
      CapturedImage in;
      in.allocate(9 * factor + 1, factor + 1, layout);
      for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
          for (int c = 0; c < bpp; ++c)
            in.row(y)[x * bpp + c] = static_cast<std::uint8_t>((x * 37 + y * 11 + c * 50) % 256);
        }
      }
      CapturedImage out;
      shrink_by_area(in, factor, out);
      ASSERT_EQ(out.width, 9);
      ASSERT_EQ(out.height, 1);
      EXPECT_EQ(out.layout, layout);
      for (int ox = 0; ox < out.width; ++ox) {
        for (int c = 0; c < bpp; ++c) {
          int sum = 0;
          for (int y = 0; y < factor; ++y) {
            for (int x = ox * factor; x < (ox + 1) * factor; ++x) sum += in.row(y)[x * bpp + c];
          }
          int area = factor * factor;
          int mean = (2 * sum + area) / (2 * area);  // rounded half up
          EXPECT_NEAR(out.row(0)[ox * bpp + c], mean, 0)
              << "factor " << factor << " x " << ox << " c " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::image
