#include "receiver/image/resampler.hpp"

#include "receiver/image/area_shrink.hpp"

namespace corvane::image {
namespace {
using Clock = std::chrono::steady_clock;
}

Resampler::Resampler(unsigned scaler_threads) : _scaler(scaler_threads) {}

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
  auto shrunk = Clock::now();
  _timings.shrink = shrunk - start;
  if (source->width == target.width() && source->height == target.height()) {
    _converter.convert(*source, target);
    _timings.convert = Clock::now() - shrunk;
    return;
  }
  if (packed_scaler_takes(source->width, source->height, target.width(), target.height())) {
    // Converted row by row as the rows are made.
    _packed_scaler.scale(*source, target);
    _timings.scale = Clock::now() - shrunk;
    return;
  }
  _converter.convert(*source, _converted);
  auto converted = Clock::now();
  _timings.convert = converted - shrunk;
  _scaler.scale(_converted, target);
  _timings.scale = Clock::now() - converted;
}

}  // namespace corvane::image
