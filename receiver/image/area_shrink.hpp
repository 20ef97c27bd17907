#pragma once
// Shrinking grabbed pixels by a whole factor with an area average (each
// factor x factor block becomes one pixel), the cheap first step before
// Lanczos resampling when a picture shrinks to half its size or less.
#include "receiver/platform/capture.hpp"

namespace corvane::image {

// Larger factors are left to the resampler; the row sums stay in 16 bits.
inline constexpr int MAX_SHRINK_FACTOR = 16;
// What the area average leaves to Lanczos is at least this reduction: a box
// filter followed by a milder Lanczos step blurs and aliases visibly more
// than Lanczos alone (below 40 dB PSNR on fine detail), while from this
// ratio on the two stay about 43 dB or more apart.
inline constexpr double MIN_LANCZOS_REDUCTION = 2.4;

// The whole factor, 1..MAX_SHRINK_FACTOR, by which a picture of src_w x
// src_h is shrunk before Lanczos takes it to dst_w x dst_h: the largest one
// that leaves Lanczos a reduction of at least MIN_LANCZOS_REDUCTION.
int whole_shrink_factor(int src_w, int src_h, int dst_w, int dst_h);

// `out` (same pixel layout) gets one pixel per whole factor x factor block
// of `source`, the rounded mean of the block. The columns and rows past the
// last whole block (fewer than `factor`) are left out. factor 2..MAX_SHRINK_FACTOR.
void shrink_by_area(const platform::CapturedImage& source, int factor,
                    platform::CapturedImage& out);

namespace detail {

// `fastest` takes the processor's vector kernels where there are some for
// the factor; `portable` the plain loops every processor runs. Both give the
// same pixels.
enum class ShrinkPath { fastest, portable };

void shrink_by_area(const platform::CapturedImage& source, int factor, platform::CapturedImage& out,
                    ShrinkPath path);

}  // namespace detail

}  // namespace corvane::image
