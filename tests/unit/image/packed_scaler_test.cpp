#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>

#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/packed_scaler.hpp"
#include "receiver/image/ycc_converter.hpp"
#include "receiver/image/ycc_image.hpp"

namespace corvane::image {
namespace {

using platform::CapturedImage;
using platform::PixelLayout;

// Pixels with detail at every scale and different in each channel:
// gradients, one-pixel checks, sharp-edged blocks and a noisy band.
CapturedImage detailed_pixels(int w, int h, PixelLayout layout) {
  CapturedImage img;
  img.allocate(w, h, layout);
  const int bpp = bytes_per_pixel(layout);
  std::uint32_t seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < bpp; ++c) {
        int v = (x * 255 / w + y * 97 / h + c * 60) % 256;
        if ((x / 37 + y / 29 + c) % 3 == 0) v = ((x + y) % 2) * 255;
        if ((x / 53 + y / 41) % 5 == 1) v = (c * 80 + 40) % 256;
        if (y % 101 < 6) v = (seed = seed * 1664525u + 1013904223u) >> 24;
        img.row(y)[x * bpp + c] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return img;
}

bool same_pixels(const CapturedImage& a, const CapturedImage& b) {
  const int bytes = a.width * bytes_per_pixel(a.layout);
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(bytes)) != 0) return false;
  }
  return true;
}

struct Sizes {
  int src_w, src_h, dst_w, dst_h;
};

// The frames of a 390-pixel phone (an 800x600 screen at zoom 2, 1920x1080 at
// zoom 2 and, after halving, at zoom 1), the largest reduction it takes,
// one size kept, and odd sizes that fill no vector block.
class PackedAgainstDirectLanczos : public testing::TestWithParam<std::tuple<Sizes, PixelLayout>> {};

TEST_P(PackedAgainstDirectLanczos, StaysCloseAndEveryKernelAgrees) {
  auto [s, layout] = GetParam();
  ASSERT_TRUE(packed_scaler_takes(s.src_w, s.src_h, s.dst_w, s.dst_h));
  const CapturedImage source = detailed_pixels(s.src_w, s.src_h, layout);
  YccImage direct, own;
  direct.allocate(s.dst_w, s.dst_h);
  LanczosScaler(1).scale(source, direct);

  CapturedImage best, portable;
  best.allocate(s.dst_w, s.dst_h, layout);
  portable.allocate(s.dst_w, s.dst_h, layout);
  PackedScaler scaler;
  scaler.scale(source, best);
  PackedScaler(PackedKernel::portable).scale(source, portable);
  EXPECT_EQ(best.layout, layout);
  EXPECT_TRUE(same_pixels(best, portable));
  YccConverter().convert(best, own);
  EXPECT_GE(psnr(direct, own), 45.0);
  // Converted row by row as they are made: within a level of converting
  // the packed result.
  YccImage rows;
  rows.allocate(s.dst_w, s.dst_h);
  scaler.scale(source, rows);
  EXPECT_GE(psnr(own, rows), 48.0);

  // The taps are kept for the sizes: a flat picture afterwards stays exact
  // in every channel.
  CapturedImage flat, out;
  flat.allocate(s.src_w, s.src_h, layout);
  const int bpp = bytes_per_pixel(layout);
  const std::uint8_t colour[4] = {200, 60, 180, 255};
  for (int y = 0; y < s.src_h; ++y) {
    for (int x = 0; x < s.src_w; ++x) std::memcpy(flat.row(y) + x * bpp, colour, bpp);
  }
  out.allocate(s.dst_w, s.dst_h, layout);
  scaler.scale(flat, out);
  for (int y = 0; y < s.dst_h; ++y) {
    for (int x = 0; x < s.dst_w; ++x) {
      ASSERT_EQ(std::memcmp(out.row(y) + x * bpp, colour, 3), 0) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PackedAgainstDirectLanczos,
    testing::Combine(testing::Values(Sizes{400, 600, 390, 585}, Sizes{960, 1080, 390, 438},
                                     Sizes{960, 540, 390, 219}, Sizes{1000, 1000, 210, 210},
                                     Sizes{640, 480, 640, 479}, Sizes{1003, 997, 401, 397},
                                     Sizes{77, 301, 31, 97}, Sizes{23, 40, 5, 9}),
                     testing::Values(PixelLayout::rgb24, PixelLayout::bgrx32)));

// Outputs narrower than a vector block, from pictures narrower than the
// filter: every kernel gives the same bytes. (Where
// the filter is wider than the picture, the library weighs the edges
// otherwise, so there is no comparing with it.)
TEST(PackedScaler, NarrowOutputsAgreeAcrossKernels) {
  for (Sizes s : {Sizes{12, 40, 3, 9}, Sizes{5, 7, 1, 2}, Sizes{8, 8, 2, 8}}) {
    for (PixelLayout layout : {PixelLayout::rgb24, PixelLayout::bgrx32}) {
      const CapturedImage source = detailed_pixels(s.src_w, s.src_h, layout);
      CapturedImage best, portable;
      best.allocate(s.dst_w, s.dst_h, layout);
      portable.allocate(s.dst_w, s.dst_h, layout);
      PackedScaler().scale(source, best);
      PackedScaler(PackedKernel::portable).scale(source, portable);
      EXPECT_TRUE(same_pixels(best, portable)) << s.src_w << "x" << s.src_h;
    }
  }
}

// It only shrinks, and down the columns by no more than its taps hold.
TEST(PackedScaler, RefusesSizesItDoesNotTake) {
  for (Sizes s : {Sizes{100, 100, 101, 100}, Sizes{100, 100, 100, 101}, Sizes{100, 1000, 100, 50},
                  Sizes{0, 10, 1, 1}}) {
    EXPECT_FALSE(packed_scaler_takes(s.src_w, s.src_h, s.dst_w, s.dst_h));
    CapturedImage source, target;
    source.allocate(s.src_w, s.src_h, PixelLayout::bgrx32);
    target.allocate(s.dst_w, s.dst_h, PixelLayout::bgrx32);
    EXPECT_THROW(PackedScaler().scale(source, target), ImageError);
  }
}

}  // namespace
}  // namespace corvane::image
