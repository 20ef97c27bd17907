/*
 * Turns a pair of sizes into integer filter weights for one direction of a resize. For each
 * output, lanczos_taps finds its centre in the source, samples the Lanczos kernel around it, folds
 * positions outside the source onto the edge samples, and rounds the normalised weights to fixed
 * point. When reducing, the kernel is stretched by the reduction so that it also removes detail
 * too fine for the smaller size.
 */
#include "receiver/image/lanczos_taps.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "receiver/image/ycc_image.hpp"

namespace corvane::image {
namespace {

double lanczos(double x) {
  // The formula is 0/0 at the centre, where its limit is 1.
  if (x == 0) return 1.0;
  if (x <= -LANCZOS_A || x >= LANCZOS_A) return 0.0;
  const double px = std::numbers::pi * x;
  return LANCZOS_A * std::sin(px) * std::sin(px / LANCZOS_A) / (px * px);
}

}  // namespace

// The positions strictly inside (centre - support, centre + support), where
// the weights are not zero, number at most ceil(2 * support).
int lanczos_span(double reduction) {
  // A reduction of 2.5 gives 15 taps; enlarging keeps the unstretched kernel and its 6.
  return static_cast<int>(std::ceil(2 * LANCZOS_A * std::max(reduction, 1.0)));
}

LanczosTaps lanczos_taps(int src_size, int dst_size, int pad_to) {
  if (src_size < 1 || dst_size < 1 || pad_to < 1)
    throw ImageError("resampling needs sizes of at least 1");
  const double scale = static_cast<double>(src_size) / dst_size;
  const double stretch = std::max(scale, 1.0);
  const double support = LANCZOS_A * stretch;
  const int span = lanczos_span(scale);
  LanczosTaps result;
  const int real_taps = std::min(span, src_size);
  // With pad_to 4, 10 real taps become 13 / 4 * 4 = 12.
  result.taps = (real_taps + pad_to - 1) / pad_to * pad_to;
  result.first.resize(static_cast<std::size_t>(dst_size));
  result.weights.assign(static_cast<std::size_t>(dst_size) * result.taps, 0);
  std::vector<double> weights(static_cast<std::size_t>(result.taps));
  for (int i = 0; i < dst_size; ++i) {
    // Pixel centres sit at half positions. For 200 to 100, output 0 has its centre at 0.5 and
    // covers -5 to 6; positions -5 to 0 all add to tap 0.
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - support)) + 1;
    const int hi = static_cast<int>(std::ceil(centre + support)) - 1;
    // Keeps the real taps inside the source: in the same case the last output would start at 193
    // but is moved back to 188, so its 12 taps end at 199.
    const int start = std::clamp(lo, 0, src_size - real_taps);
    std::fill(weights.begin(), weights.end(), 0.0);
    double total = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = lanczos((j - centre) / stretch);
      const int at = std::clamp(j, 0, src_size - 1) - start;
      if (at < 0 || at >= real_taps) continue;  // beyond the span, where the weight is 0
      weights[static_cast<std::size_t>(at)] += v;
      total += v;
    }
    // In whole units of 2^-14 summing to exactly 2^14: the rounding left
    // over goes to the largest tap.
    std::int16_t* out = result.weights.data() + static_cast<std::ptrdiff_t>(i) * result.taps;
    int sum = 0, largest = 0;
    for (int t = 0; t < real_taps; ++t) {
      out[t] = static_cast<std::int16_t>(
          std::lround(weights[static_cast<std::size_t>(t)] / total * (1 << TAP_BITS)));
      sum += out[t];
      if (out[t] > out[largest]) largest = t;
    }
    out[largest] = static_cast<std::int16_t>(out[largest] + (1 << TAP_BITS) - sum);
    result.first[static_cast<std::size_t>(i)] = start;
  }
  return result;
}

}  // namespace corvane::image
