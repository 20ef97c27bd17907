#include "receiver/desktop/streamer.hpp"

#include "receiver/desktop/capture_loop.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/platform.hpp"

namespace corvane::desktop {
namespace {

log::Logger logger() {
  static const log::Logger l = log::get("receiver.desktop");
  return l;
}

}  // namespace

StreamerPlatform streamer_platform(platform::Platform& platform) {
  StreamerPlatform calls;
  calls.open_capture = [&platform] { return platform.open_capture_session(); };
  calls.get_cursor_pos = [&platform] { return platform.get_cursor_pos(); };
  calls.set_cursor_pos = [&platform](std::int32_t x, std::int32_t y) {
    return platform.set_cursor_pos(x, y);
  };
  return calls;
}

DesktopStreamer::DesktopStreamer(StreamerPlatform platform)
    : _platform(std::move(platform)),
      _state(std::make_shared<StreamerState>(
          _platform.icon_path.empty() ? default_cursor_icon_path() : _platform.icon_path)) {}

DesktopStreamer::~DesktopStreamer() {
  stop();
  _release_thread();
}

void DesktopStreamer::start(StreamConfig config, FrameSender sender, boost::asio::io_context& loop,
                            MonitorChanged on_monitor) {
  if (_state->running) return;
  // A previous stream may have ended by itself (no capture monitor).
  _release_thread();
  auto signal = std::make_shared<StopSignal>();
  {
    std::lock_guard lock(_state->mutex);
    _state->config = config;
    _state->current = signal;
  }
  _sender = std::move(sender);
  _loop = &loop;
  _state->running = true;
  CaptureJob job{_state,
                 signal,
                 _sender,
                 _loop,
                 _platform.open_capture,
                 _platform.get_cursor_pos,
                 _platform.scaler_threads,
                 std::move(on_monitor)};
  _thread = std::thread(run_capture_loop, std::move(job));
  _thread_signal = signal;
  logger()->info("Desktop streamer started (zoom={:.1f}, quality={}, fps={})", config.zoom,
                 config.quality, config.fps);
  if (config.follow_pointer) logger()->info("Desktop stream follows the pointer across monitors");
}

void DesktopStreamer::stop() {
  if (!_state->running.exchange(false)) return;
  if (_thread_signal) _thread_signal->request_stop();
  _release_thread();
  _state->pending = 0;
  logger()->info("Desktop streamer stopped");
}

void DesktopStreamer::_release_thread() {
  if (!_thread.joinable()) return;
  std::shared_ptr<StopSignal> signal = std::move(_thread_signal);
  if (!signal || signal->wait_finished(_platform.stop_wait)) {
    _thread.join();
  } else {
    // Still inside a frame: it ends by itself, and its own stop signal keeps
    // it from sending anything more.
    logger()->warn("Desktop capture thread did not end within {} ms", _platform.stop_wait.count());
    _thread.detach();
  }
}

void DesktopStreamer::update_zoom(double zoom) {
  std::lock_guard lock(_state->mutex);
  _state->config.zoom = clamp_zoom(zoom);
}

std::pair<int, int> DesktopStreamer::screen_size() const {
  std::lock_guard lock(_state->mutex);
  return {_state->monitor.width, _state->monitor.height};
}

bool DesktopStreamer::is_running() const { return _state->running; }

platform::Point DesktopStreamer::tap_point(double nx, double ny) const {
  std::lock_guard lock(_state->mutex);
  const platform::CaptureArea& m = _state->monitor;
  return tap_target(_state->origin, m.width, m.height, _state->config.zoom, nx, ny, m.left, m.top);
}

platform::Point DesktopStreamer::tap_point(const FrameRect& frame, double nx, double ny) const {
  std::lock_guard lock(_state->mutex);
  return frame_tap_target(frame, nx, ny, _state->monitor.left, _state->monitor.top);
}

void DesktopStreamer::move_to_tap(double nx, double ny) {
  platform::Point target = tap_point(nx, ny);
  _platform.set_cursor_pos(target.x, target.y);
}

void DesktopStreamer::move_to_tap(const FrameRect& frame, double nx, double ny) {
  platform::Point target = tap_point(frame, nx, ny);
  _platform.set_cursor_pos(target.x, target.y);
}

StreamConfig DesktopStreamer::config() const {
  std::lock_guard lock(_state->mutex);
  return _state->config;
}

int DesktopStreamer::pending_sends() const { return _state->pending; }

}  // namespace corvane::desktop
