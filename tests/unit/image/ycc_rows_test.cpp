/*
 * Builds rows of known colours, converts them with ycc_row under both values of its last argument,
 * and compares the results with each other and with ycc_from_rgb, which takes one pixel at a time.
 * The expected values come from r, g and b and not from the packed bytes, so a mix-up of channel
 * order in either layout shows as a wrong colour. Because the two results must be equal, only the
 * first is measured against the expected values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "receiver/image/ycc_image.hpp"
#include "receiver/image/ycc_rows.hpp"

namespace corvane::image {
namespace {

using platform::PixelLayout;

// Every level within one of the exact conversion, grays exactly neutral, and
// the vector and portable code alike, over rows whose lengths do and do not
// fill the vector blocks.
TEST(YccRow, MatchesTheExactConversionInBothLayouts) {
  std::uint32_t seed = 3;
  for (PixelLayout layout : {PixelLayout::rgb24, PixelLayout::bgrx32}) {
    const int bpp = bytes_per_pixel(layout);
    // 15, 16 and 17 lie just below, on and just above a block of 16 pixels; a width of 1 is all
    // tail.
    for (int width : {1, 15, 16, 17, 390, 1000}) {
      std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * bpp + YCC_ROW_SLACK);
      std::vector<Ycc> expected(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        int r, g, b;
        switch (x % 5) {
          case 0: r = g = b = (x * 7) % 256; break;            // grays
          // Here x is 1, 6, 11 and so on, so its parity alternates and the colour switches between
          // magenta and red.
          case 1: r = 255, g = 0, b = x % 2 ? 255 : 0; break;  // extremes
          default:
            r = (seed = seed * 1664525u + 1013904223u) >> 24;
            g = (seed = seed * 1664525u + 1013904223u) >> 24;
            b = (seed = seed * 1664525u + 1013904223u) >> 24;
        }
        std::uint8_t* p = px.data() + static_cast<std::ptrdiff_t>(x) * bpp;
        if (layout == PixelLayout::rgb24) {
          p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g),
          p[2] = static_cast<std::uint8_t>(b);
        } else {
          // The fourth byte carries no colour. It is not zero, so that it would disturb the result
          // if it were mixed into a channel.
          p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g),
          p[2] = static_cast<std::uint8_t>(r), p[3] = 0x5a;
        }
        expected[static_cast<std::size_t>(x)] =
            ycc_from_rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                         static_cast<std::uint8_t>(b));
      }
      std::vector<std::uint8_t> planes[2][3];
      for (int k = 0; k < 2; ++k) {
        for (auto& plane : planes[k]) plane.assign(static_cast<std::size_t>(width), 0);
        ycc_row(layout, px.data(), width, planes[k][0].data(), planes[k][1].data(),
                planes[k][2].data(), k == 1);
      }
      // Compared exactly, unlike the levels below, which may be off by one.
      for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[0][p], planes[1][p]) << width;
      for (int x = 0; x < width; ++x) {
        const Ycc want = expected[static_cast<std::size_t>(x)];
        const int got[3] = {planes[0][0][x], planes[0][1][x], planes[0][2][x]};
        EXPECT_LE(std::abs(got[0] - want.y), 1) << width << " " << x;
        EXPECT_LE(std::abs(got[1] - want.cb), 1) << width << " " << x;
        EXPECT_LE(std::abs(got[2] - want.cr), 1) << width << " " << x;
        if (x % 5 == 0) {
          // 128 is zero chroma. The tolerance of one does not apply to grays, since a single level
          // off would tint them.
          EXPECT_EQ(got[1], 128);
          EXPECT_EQ(got[2], 128);
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::image
