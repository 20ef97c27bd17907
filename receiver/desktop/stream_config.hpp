#pragma once
// The parameters of one desktop stream and the limits within which a stream
// is defined.
#include <chrono>

namespace corvane::desktop {

inline constexpr double DEFAULT_ZOOM = 3.0;  // before the first rd_start
inline constexpr int DEFAULT_STREAM_QUALITY = 85;
inline constexpr int DEFAULT_FPS = 15;
inline constexpr int DEFAULT_PHONE_W = 390;
inline constexpr int DEFAULT_PHONE_H = 700;
inline constexpr int DEFAULT_STREAM_BUDGET_KBPS = 8000;  // 8 Mbit/s
inline constexpr int MAX_STREAM_BUDGET_KBPS = 1'000'000;
inline constexpr int MIN_STREAM_BUDGET_KBPS = 100;

inline constexpr double MIN_ZOOM = 1.0;  // the range of update_zoom
inline constexpr double MAX_ZOOM = 4.0;
inline constexpr int MIN_QUALITY = 1;  // the IJG quality scale
inline constexpr int MAX_QUALITY = 100;
inline constexpr int MIN_FPS = 1;
// The fastest a stream runs; a phone asking for more gets this.
inline constexpr int MAX_FPS = 60;
// However high the fps, the capture loop wakes at most this often.
inline constexpr std::chrono::milliseconds MIN_FRAME_INTERVAL{1};

struct StreamConfig {
  double zoom = DEFAULT_ZOOM;
  int quality = DEFAULT_STREAM_QUALITY;
  int fps = DEFAULT_FPS;
  int phone_w = DEFAULT_PHONE_W;
  int phone_h = DEFAULT_PHONE_H;
  // The capture monitor is the one under the pointer, checked each frame,
  // rather than the first monitor.
  bool follow_pointer = false;
  // The stream's bandwidth budget in kilobits per second; 0: none.
  int budget_kbps = DEFAULT_STREAM_BUDGET_KBPS;
};

// The configuration with what lies outside a stream's limits brought in: the
// zoom clamped as update_zoom does (1.0..4.0), the fps to 1..MAX_FPS and the
// quality to 1..100, a budget to MIN..MAX_STREAM_BUDGET_KBPS (0 or less: no
// budget). The phone size is left to the frame builder, which
// raises it to at least 100 x 100.
StreamConfig within_stream_limits(StreamConfig config);

// update_zoom's rule: the zoom clamped to 1.0..4.0 (not a number: 1.0).
double clamp_zoom(double zoom);

// The pacing interval: 1/fps seconds, never shorter than MIN_FRAME_INTERVAL.
std::chrono::nanoseconds frame_interval(int fps);

}  // namespace corvane::desktop
