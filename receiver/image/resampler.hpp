#pragma once
// Grabbed pixels to a YccImage of another size with Lanczos. When the
// picture shrinks a lot, it is first shrunk by a whole factor with an area
// average, which costs a fraction of a Lanczos pass over the full picture,
// and Lanczos does only the rest (see whole_shrink_factor). The result stays
// within a few levels of a direct Lanczos resize.
//
// The grabbed pixels are resized as they are (PackedScaler) and only the
// result is converted to Y, Cb, Cr, row by row as it is made (the
// conversion's time then counts as the resize's). What PackedScaler does not
// take (an enlargement, a reduction beyond its taps) is converted first and
// resampled plane by plane with the scaling library (LanczosScaler).
#include <chrono>

#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/packed_scaler.hpp"
#include "receiver/image/ycc_converter.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::image {

struct ResampleTimings {
  std::chrono::nanoseconds shrink{0}, convert{0}, scale{0};
};

class Resampler {
 public:
  // `scaler_threads` as for LanczosScaler.
  explicit Resampler(unsigned scaler_threads = 1);

  // Converts `pixels` to `out` at their own size.
  void convert(const platform::CapturedImage& pixels, YccImage& out);
  // Resamples `pixels` to the size `target` was allocated with.
  void resample(const platform::CapturedImage& pixels, YccImage& target);

  const ResampleTimings& last_timings() const { return _timings; }

 private:
  LanczosScaler _scaler;
  PackedScaler _packed_scaler;
  YccConverter _converter;
  platform::CapturedImage _shrunk;
  YccImage _converted;
  ResampleTimings _timings;
};

}  // namespace corvane::image
