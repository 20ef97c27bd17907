#pragma once
// The desktop streamer: while a stream runs, a capture thread of its own
// builds JPEG frames of a viewport that follows the pointer and posts their
// sends onto the server's event loop; taps on the picture come back as
// pointer positions.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "receiver/desktop/stream_config.hpp"
#include "receiver/desktop/tap_mapping.hpp"
#include "receiver/platform/capture.hpp"
#include "receiver/platform/input.hpp"

namespace corvane::platform {
class Platform;
}

namespace boost::asio {
class io_context;
}

namespace corvane::desktop {

inline constexpr int MAX_PENDING_SENDS = 2;
inline constexpr std::chrono::seconds STOP_WAIT{2};
// While the screen shows nothing new, one frame this often tells the phone
// that the stream lives.
inline constexpr std::chrono::seconds KEEP_ALIVE_INTERVAL{2};

// Called once a frame's send has finished, whether it succeeded or not.
using SendDone = std::function<void()>;
// Sends one frame (header and JPEG) as one binary message. Runs on the event
// loop; calls `done` when the send has finished.
using FrameSender = std::function<void(std::string frame, SendDone done)>;
// Told the new capture monitor's (width, height) when a stream's capture
// monitor changes (a stream that follows the pointer onto another monitor,
// or a stream that starts on another monitor than the last one). Runs on
// the event loop, before the first frame of the new monitor is sent.
using MonitorChanged = std::function<void(int width, int height)>;

// What the streamer needs from the desktop: the selected platform's calls
// (streamer_platform) unless a test supplies others.
struct StreamerPlatform {
  std::function<std::unique_ptr<platform::CaptureSession>()> open_capture;
  std::function<std::optional<platform::Point>()> get_cursor_pos;
  std::function<bool(std::int32_t, std::int32_t)> set_cursor_pos;
  // Empty: controller/icons/icon-cursor.png in the resource directory.
  std::filesystem::path icon_path;
  std::chrono::milliseconds stop_wait = STOP_WAIT;
  unsigned scaler_threads = 1;  // 0: chosen from the processor count
};

// The calls of `platform`, which must outlive the streamer.
StreamerPlatform streamer_platform(platform::Platform& platform);

struct StreamerState;
class StopSignal;

class DesktopStreamer {
 public:
  explicit DesktopStreamer(StreamerPlatform platform);
  ~DesktopStreamer();
  DesktopStreamer(const DesktopStreamer&) = delete;
  DesktopStreamer& operator=(const DesktopStreamer&) = delete;

  // Starts a stream unless one runs: stores the three, starts the capture
  // thread and logs. Called on the event loop.
  void start(StreamConfig config, FrameSender sender, boost::asio::io_context& loop,
             MonitorChanged on_monitor = {});
  // Ends the running stream: waits at most stop_wait for the capture thread
  // (one that takes longer is left to end by itself and never feeds a later
  // stream) and forgets the pending sends. Called on the event loop.
  void stop();
  // Sets the current configuration's zoom, clamped to 1.0..4.0, whether or
  // not a stream runs.
  void update_zoom(double zoom);
  // The capture monitor's (width, height); (0, 0) until a capture thread
  // has started once.
  std::pair<int, int> screen_size() const;
  bool is_running() const;

  // The virtual-screen point under a tap at (nx, ny) of the picture. Throws
  // std::invalid_argument when it is not a finite point.
  platform::Point tap_point(double nx, double ny) const;
  // The point under a tap at (nx, ny) of the frame the phone showed: that
  // frame's viewport, on the current capture monitor.
  platform::Point tap_point(const FrameRect& frame, double nx, double ny) const;
  // Moves the pointer there (SetCursorPos).
  void move_to_tap(double nx, double ny);
  void move_to_tap(const FrameRect& frame, double nx, double ny);

  StreamConfig config() const;
  int pending_sends() const;

 private:
  void _release_thread();

  StreamerPlatform _platform;
  std::shared_ptr<StreamerState> _state;
  FrameSender _sender;
  boost::asio::io_context* _loop = nullptr;
  std::thread _thread;
  std::shared_ptr<StopSignal> _thread_signal;  // the stop signal of _thread
};

}  // namespace corvane::desktop
