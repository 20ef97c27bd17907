// The former fixed-point plane resize the stream benchmark compares with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bench/resize/plane_scaler.hpp"
#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/ycc_image.hpp"

namespace corvane::bench {

using image::LanczosScaler;
using image::psnr;
using image::Ycc;
using image::YccImage;

namespace {

// Planes with detail at every scale: gradients, a checkerboard of one-pixel
// squares, sharp-edged blocks and a noisy band, different in each plane.
YccImage detailed_planes(int w, int h) {
  YccImage img;
  img.allocate(w, h);
  std::uint32_t seed = 99;
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = img.plane(p) + static_cast<std::ptrdiff_t>(y) * img.stride(p);
      for (int x = 0; x < w; ++x) {
        int v = (x * 255 / w + y * 97 / h + p * 60) % 256;
        if ((x / 37 + y / 29 + p) % 3 == 0) v = ((x + y) % 2) * 255;
        if ((x / 53 + y / 41) % 5 == 1) v = (p * 80 + 40) % 256;
        if (y % 101 < 6) v = (seed = seed * 1664525u + 1013904223u) >> 24;
        row[x] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return img;
}

struct Sizes {
  int src_w, src_h, dst_w, dst_h;
};

// Against the scaling library's Lanczos on the same planes, for the sizes
// it takes: the frames of 1920x1080 at zoom 1 (after halving) and 2, a
// 4K screen after its whole shrink, and odd sizes that do not fill the
// vector blocks.
class AgainstLibraryLanczos : public testing::TestWithParam<Sizes> {};

TEST_P(AgainstLibraryLanczos, StaysAbove45Decibels) {
  const Sizes s = GetParam();
  ASSERT_TRUE(plane_scaler_takes(s.src_w, s.src_h, s.dst_w, s.dst_h));
  YccImage source = detailed_planes(s.src_w, s.src_h);
  YccImage library, own;
  library.allocate(s.dst_w, s.dst_h);
  own.allocate(s.dst_w, s.dst_h);
  LanczosScaler(1).scale(source, library);
  PlaneScaler scaler;
  scaler.scale(source, own);
  EXPECT_GE(psnr(library, own), 45.0);
  // The taps are kept for the sizes: a second picture goes the same way.
  YccImage flat, out;
  flat.allocate(s.src_w, s.src_h);
  flat.fill(Ycc{200, 60, 180});
  out.allocate(s.dst_w, s.dst_h);
  scaler.scale(flat, out);
  for (auto [x, y] : {std::pair{0, 0}, {s.dst_w - 1, s.dst_h - 1}, {s.dst_w / 2, s.dst_h / 3}}) {
    const Ycc got = out.pixel(x, y);
    EXPECT_EQ(got, (Ycc{200, 60, 180}))
        << x << "," << y << ": " << int(got.y) << " " << int(got.cb) << " " << int(got.cr);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, AgainstLibraryLanczos,
                         testing::Values(Sizes{960, 540, 390, 219}, Sizes{960, 1080, 390, 438},
                                         Sizes{1920, 1080, 400, 225}, Sizes{1003, 997, 401, 397},
                                         Sizes{77, 301, 31, 97}, Sizes{640, 640, 140, 140}));

}  // namespace
}  // namespace corvane::bench
