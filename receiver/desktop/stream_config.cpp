#include "receiver/desktop/stream_config.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::desktop {

StreamConfig within_stream_limits(StreamConfig config) {
  config.zoom = clamp_zoom(config.zoom);
  config.fps = std::clamp(config.fps, MIN_FPS, MAX_FPS);
  config.quality = std::clamp(config.quality, MIN_QUALITY, MAX_QUALITY);
  config.budget_kbps =
      config.budget_kbps <= 0
          ? 0
          : std::clamp(config.budget_kbps, MIN_STREAM_BUDGET_KBPS, MAX_STREAM_BUDGET_KBPS);
  return config;
}

double clamp_zoom(double zoom) {
  if (std::isnan(zoom)) return MIN_ZOOM;
  return std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

std::chrono::nanoseconds frame_interval(int fps) {
  std::chrono::nanoseconds interval{1'000'000'000LL / std::max(fps, MIN_FPS)};
  return std::max<std::chrono::nanoseconds>(interval, MIN_FRAME_INTERVAL);
}

}  // namespace corvane::desktop
