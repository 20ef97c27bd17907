/*
 * Turns a grabbed picture into planes of the target's size in up to three steps, each feeding the
 * next through a member buffer that the following call overwrites, so one object serves one call
 * at a time.
 */
#include "bench/resize/former_resamplers.hpp"

#include "receiver/image/area_shrink.hpp"

namespace corvane::bench {

PlanesResampler::PlanesResampler(unsigned scaler_threads, PlanePath path)
    : _path(path), _library(scaler_threads) {}

void PlanesResampler::resample(const platform::CapturedImage& pixels, image::YccImage& target) {
  const platform::CapturedImage* source = &pixels;
  const int factor =
      image::whole_shrink_factor(pixels.width, pixels.height, target.width(), target.height());
  if (factor >= 2) {
    image::shrink_by_area(pixels, factor, _shrunk);
    source = &_shrunk;
  }
  // With the size already right, converting straight into the target skips both the intermediate
  // planes and the scaling.
  if (source->width == target.width() && source->height == target.height()) {
    _converter.convert(*source, target);
    return;
  }
  _converter.convert(*source, _converted);
  // Even on the fixed-point path the library takes over when either side shrinks by less than 2:
  // 960x540 to 390x219 stays here (960 >= 780, 540 >= 438), 700x540 does not.
  if (_path == PlanePath::fixed_point && plane_scaler_takes(_converted.width(), _converted.height(),
                                                            target.width(), target.height())) {
    _planes.scale(_converted, target);
  } else {
    _library.scale(_converted, target);
  }
}

}  // namespace corvane::bench
