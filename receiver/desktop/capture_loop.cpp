#include "receiver/desktop/capture_loop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "receiver/log.hpp"

namespace corvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

log::Logger logger() {
  static const log::Logger l = log::get("receiver.desktop");
  return l;
}

void lower_pending(std::atomic<int>& pending) {
  int value = pending.load();
  while (value > 0 && !pending.compare_exchange_weak(value, value - 1)) {
  }
}

// Opens the capture facility and finds the capture monitor; nullptr (with
// one ERROR line) when either fails.
std::unique_ptr<platform::CaptureSession> open_session(const CaptureJob& job,
                                                       platform::CaptureArea& monitor) {
  std::unique_ptr<platform::CaptureSession> session;
  try {
    session = job.open_capture();
    if (!session) throw platform::PlatformError("no capture session");
    std::vector<platform::CaptureArea> monitors = session->monitors();
    if (monitors.size() < 2 || monitors[1].width < 1 || monitors[1].height < 1) {
      logger()->error("Desktop capture found no monitor; the stream ends");
      return nullptr;
    }
    monitor = monitors[1];
  } catch (const std::exception& e) {
    logger()->error("Desktop capture could not be opened; the stream ends: {}", log::safe(e.what()));
    return nullptr;
  }
  return session;
}

// Builds one frame of the running stream.
std::string build_frame(const CaptureJob& job, FrameBuilder& builder,
                        platform::CaptureSession& session, const platform::CaptureArea& monitor) {
  std::optional<platform::Point> pointer = job.get_cursor_pos();
  if (!pointer) throw platform::PlatformError("GetCursorPos failed");
  FramePlan plan;
  {
    std::lock_guard lock(job.state->mutex);
    // The pointer is in virtual-screen coordinates, the viewport on the
    // capture monitor.
    plan = plan_frame(job.state->config, job.state->origin, monitor.width, monitor.height,
                      std::int64_t{pointer->x} - monitor.left, std::int64_t{pointer->y} - monitor.top);
  }
  return builder.build(plan, session, monitor);
}

void post_send(const CaptureJob& job, std::string frame) {
  job.state->pending.fetch_add(1);
  boost::asio::post(*job.loop, [sender = job.sender, state = job.state,
                                frame = std::move(frame)]() mutable {
    auto done = [state] { lower_pending(state->pending); };
    try {
      sender(std::move(frame), done);
    } catch (const std::exception& e) {
      logger()->error("Frame send failed\n{}", log::safe(e.what()));
      done();
    }
  });
}

}  // namespace

void StopSignal::request_stop() {
  {
    std::lock_guard lock(_mutex);
    _stop = true;
  }
  _changed.notify_all();
}

bool StopSignal::stop_requested() const {
  std::lock_guard lock(_mutex);
  return _stop;
}

bool StopSignal::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(_mutex);
  return _changed.wait_until(lock, deadline, [this] { return _stop; });
}

void StopSignal::mark_finished() {
  {
    std::lock_guard lock(_mutex);
    _finished = true;
  }
  _changed.notify_all();
}

bool StopSignal::wait_finished(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(_mutex);
  return _changed.wait_for(lock, timeout, [this] { return _finished; });
}

void run_capture_loop(CaptureJob job) {
  StreamerState& state = *job.state;
  auto end_stream = [&] {
    {
      std::lock_guard lock(state.mutex);
      if (state.current == job.signal) state.running = false;
    }
    job.signal->mark_finished();
  };

  platform::CaptureArea monitor;
  std::unique_ptr<platform::CaptureSession> session = open_session(job, monitor);
  if (!session) {
    end_stream();
    return;
  }
  {
    std::lock_guard lock(state.mutex);
    state.monitor = monitor;
  }

  std::optional<FrameBuilder> builder;
  try {
    builder.emplace(state.icons, job.scaler_threads);
  } catch (const std::exception& e) {
    logger()->error("Desktop frames cannot be encoded; the stream ends: {}", log::safe(e.what()));
    end_stream();
    return;
  }

  while (!job.signal->stop_requested()) {
    const Clock::time_point frame_start = Clock::now();
    try {
      // Two sends in flight: skip this frame rather than queue it.
      if (state.pending.load() < MAX_PENDING_SENDS) {
        std::string frame = build_frame(job, *builder, *session, monitor);
        // A thread that outlived its stream's stop sends nothing more.
        if (job.sender && job.loop && !job.signal->stop_requested()) {
          post_send(job, std::move(frame));
        }
      }
    } catch (const std::exception& e) {
      logger()->error("Frame capture error\n{}", log::safe(e.what()));
    }
    int fps = 0;
    {
      std::lock_guard lock(state.mutex);
      fps = state.config.fps;
    }
    // The frame's own time counts toward its interval; a stop ends the wait.
    job.signal->wait_until(frame_start + frame_interval(fps));
  }
  session.reset();
  end_stream();
}

}  // namespace corvane::desktop
