// The lanczos taps the fixed-point scalers share.
#include <gtest/gtest.h>

#include "receiver/image/lanczos_taps.hpp"

namespace corvane::image {
namespace {

struct Sizes {
  int src_w, src_h, dst_w, dst_h;
};

// Each output's taps lie inside the source and sum to exactly one, also
// where the filter reaches past the edges and where the source is smaller
// than the filter.
TEST(LanczosTaps, StayInsideAndSumToOne) {
  for (Sizes s :
       {Sizes{960, 0, 390, 0}, Sizes{5, 0, 2, 0}, Sizes{100, 0, 100, 0}, Sizes{3, 0, 7, 0}}) {
    for (int pad : {1, 8}) {
      LanczosTaps taps = lanczos_taps(s.src_w, s.dst_w, pad);
      ASSERT_EQ(taps.taps % pad, 0);
      for (int i = 0; i < s.dst_w; ++i) {
        const int first = taps.first[static_cast<std::size_t>(i)];
        EXPECT_GE(first, 0);
        int sum = 0;
        for (int t = 0; t < taps.taps; ++t) {
          const int w = taps.weights[static_cast<std::size_t>(i) * taps.taps + t];
          if (first + t >= s.src_w)
            EXPECT_EQ(w, 0) << "past the end: " << s.src_w << " -> " << s.dst_w;
          sum += w;
        }
        EXPECT_EQ(sum, 1 << TAP_BITS) << s.src_w << " -> " << s.dst_w << " output " << i;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::image
