#include "receiver/image/resampler.hpp"

#include "receiver/image/area_shrink.hpp"

namespace corvane::image {
namespace {
using Clock = std::chrono::steady_clock;
}

Resampler::Resampler(unsigned scaler_threads, PlaneResize planes)
    : _planes(planes), _scaler(scaler_threads) {}

void Resampler::_scale(const YccImage& source, YccImage& target) {
  if (_planes == PlaneResize::fixed_point &&
      plane_scaler_takes(source.width(), source.height(), target.width(), target.height())) {
    _plane_scaler.scale(source, target);
  } else {
    _scaler.scale(source, target);
  }
}

void Resampler::convert(const platform::CapturedImage& pixels, YccImage& out) {
  _timings = ResampleTimings{};
  auto start = Clock::now();
  _converter.convert(pixels, out);
  _timings.convert = Clock::now() - start;
}

void Resampler::resample(const platform::CapturedImage& pixels, YccImage& target) {
  if (!target.frame()) throw ImageError("resampling needs an allocated target");
  if (pixels.width < 1 || pixels.height < 1) throw ImageError("resampling needs a source picture");
  _timings = ResampleTimings{};
  auto start = Clock::now();
  const platform::CapturedImage* source = &pixels;
  const int factor =
      whole_shrink_factor(pixels.width, pixels.height, target.width(), target.height());
  if (factor >= 2) {
    shrink_by_area(pixels, factor, _shrunk);
    source = &_shrunk;
  }
  auto convert_start = Clock::now();
  _timings.shrink = convert_start - start;
  if (source->width == target.width() && source->height == target.height()) {
    _converter.convert(*source, target);
    _timings.convert = Clock::now() - convert_start;
    return;
  }
  _converter.convert(*source, _converted);
  auto scale_start = Clock::now();
  _timings.convert = scale_start - convert_start;
  _scale(_converted, target);
  _timings.scale = Clock::now() - scale_start;
}

}  // namespace corvane::image
