#pragma once
// The fixed-point Lanczos (a = 3) taps of one direction of a resize, shared
// by the scalers that filter in integers.
#include <cstdint>
#include <vector>

namespace corvane::image {

inline constexpr double LANCZOS_A = 3.0;
inline constexpr int TAP_BITS = 14;

// For output i, `taps` weights in units of 1/2^TAP_BITS (summing to exactly
// 2^TAP_BITS) over source positions first[i] .. first[i] + taps - 1, which
// all lie inside the source. Samples past the edges are those of the edge.
struct LanczosTaps {
  int taps = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;  // taps per output, output by output
};

// `pad_to` rounds the tap count up to a multiple of it with zero weights
// (which may then reach up to pad_to - 1 positions past the source end).
// Throws ImageError for sizes below 1.
LanczosTaps lanczos_taps(int src_size, int dst_size, int pad_to = 1);

// The taps lanczos_taps gives a reduction of src_size / dst_size, before
// any padding.
int lanczos_span(double reduction);

}  // namespace corvane::image
