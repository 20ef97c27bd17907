#pragma once
// The former resize paths, beside which the stream benchmark measures the
// receiver's: shrink by a whole factor, convert the grabbed pixels to Y, Cb,
// Cr at that size, then resample the planes, in fixed point (PlaneScaler,
// where it takes the sizes) or with the scaling library.
#include "bench/resize/plane_scaler.hpp"
#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/ycc_converter.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::bench {

enum class PlanePath { fixed_point, library };

class PlanesResampler {
 public:
  PlanesResampler(unsigned scaler_threads, PlanePath path);

  // Resamples `pixels` to the size `target` was allocated with.
  void resample(const platform::CapturedImage& pixels, image::YccImage& target);

 private:
  PlanePath _path;
  image::LanczosScaler _library;
  PlaneScaler _planes;
  image::YccConverter _converter;
  platform::CapturedImage _shrunk;
  image::YccImage _converted;
};

}  // namespace corvane::bench
