#pragma once
// Grabbed pixels to a YccImage of another size: converted to Y, Cb, Cr
// first and resampled plane by plane with Lanczos. When the picture shrinks
// by a factor of 2 or more, it is first shrunk by the whole factor with an
// area average, which costs a fraction of a Lanczos pass over the full
// picture, and Lanczos does only the rest (a factor below 2). The result
// stays within a few levels of a direct Lanczos resize. The planes are
// resampled by PlaneScaler, or by the scaling library (LanczosScaler) where
// asked and where the remaining reduction is beyond PlaneScaler.
#include <chrono>

#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/plane_scaler.hpp"
#include "receiver/image/ycc_converter.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::image {

struct ResampleTimings {
  std::chrono::nanoseconds shrink{0}, convert{0}, scale{0};
};

enum class PlaneResize { fixed_point, library };

class Resampler {
 public:
  // `scaler_threads` as for LanczosScaler.
  explicit Resampler(unsigned scaler_threads = 1, PlaneResize planes = PlaneResize::fixed_point);

  // Converts `pixels` to `out` at their own size.
  void convert(const platform::CapturedImage& pixels, YccImage& out);
  // Resamples `pixels` to the size `target` was allocated with.
  void resample(const platform::CapturedImage& pixels, YccImage& target);

  const ResampleTimings& last_timings() const { return _timings; }

 private:
  void _scale(const YccImage& source, YccImage& target);

  PlaneResize _planes;
  LanczosScaler _scaler;
  PlaneScaler _plane_scaler;
  YccConverter _converter;
  platform::CapturedImage _shrunk;
  YccImage _converted;
  ResampleTimings _timings;
};

}  // namespace corvane::image
