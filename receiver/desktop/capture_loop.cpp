#include "receiver/desktop/capture_loop.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "receiver/desktop/bitrate_budget.hpp"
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

// Opens the capture facility and reads its monitor list; nullptr (with one
// ERROR line) when either fails or there is no capture monitor.
std::unique_ptr<platform::CaptureSession> open_session(
    const CaptureJob& job, std::vector<platform::CaptureArea>& monitors) {
  std::unique_ptr<platform::CaptureSession> session;
  try {
    session = job.open_capture();
    if (!session) throw platform::PlatformError("no capture session");
    monitors = session->monitors();
    if (monitors.size() < 2 || monitors[1].width < 1 || monitors[1].height < 1) {
      logger()->error("Desktop capture found no monitor; the stream ends");
      return nullptr;
    }
  } catch (const std::exception& e) {
    logger()->error("Desktop capture could not be opened; the stream ends: {}",
                    log::safe(e.what()));
    return nullptr;
  }
  return session;
}

// Puts the viewport straight onto the pointer on a newly taken monitor: its
// origin is the target itself, so nothing glides across from the last one.
// Called under the state's lock.
void place_origin(StreamerState& state, const platform::CaptureArea& monitor,
                  platform::Point pointer) {
  const double px = static_cast<double>(pointer.x) - monitor.left;
  const double py = static_cast<double>(pointer.y) - monitor.top;
  Origin scratch;
  const FramePlan probe = plan_frame(state.config, scratch, monitor.width, monitor.height,
                                     static_cast<std::int64_t>(px), static_cast<std::int64_t>(py));
  state.origin.x = std::max(
      0.0, std::min(px - probe.vp_w / 2.0, static_cast<double>(monitor.width) - probe.vp_w));
  state.origin.y = std::max(
      0.0, std::min(py - probe.vp_h / 2.0, static_cast<double>(monitor.height) - probe.vp_h));
}

void post_monitor_changed(const CaptureJob& job, const platform::CaptureArea& monitor) {
  if (!job.on_monitor || !job.loop || job.signal->stop_requested()) return;
  boost::asio::post(*job.loop, [notify = job.on_monitor, w = monitor.width, h = monitor.height] {
    try {
      notify(w, h);
    } catch (const std::exception& e) {
      logger()->error("Capture monitor notice failed: {}", log::safe(e.what()));
    }
  });
}

// Makes `next` the capture monitor of the stream (the shared screen size
// with it) and tells the phone when it differs from the one before.
void take_monitor(const CaptureJob& job, platform::CaptureArea& monitor,
                  const platform::CaptureArea& next, std::optional<platform::Point> pointer) {
  bool changed = false;
  {
    std::lock_guard lock(job.state->mutex);
    monitor = next;
    // A thread that outlived its stream leaves the shared state alone.
    if (job.state->current != job.signal) return;
    const platform::CaptureArea previous = job.state->monitor;
    job.state->monitor = next;
    changed = previous.width > 0 && previous != next;
    if (changed && pointer) place_origin(*job.state, next, *pointer);
  }
  if (changed) post_monitor_changed(job, next);
}

// Reads the monitors again after the system reported a change and keeps the
// stream on the monitor of the same place in the list (the first when that
// one is gone), at its new size.
void follow_layout(const CaptureJob& job, platform::CaptureSession& session,
                   std::vector<platform::CaptureArea>& monitors, platform::CaptureArea& monitor) {
  std::vector<platform::CaptureArea> fresh = session.monitors();
  if (fresh.size() < 2) return;
  std::size_t index = 1;
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    if (monitors[i] == monitor) index = i;
  }
  const platform::CaptureArea next = index < fresh.size() ? fresh[index] : fresh[1];
  monitors = std::move(fresh);
  logger()->info("The monitors changed; the stream shows {}x{} at {},{}", next.width, next.height,
                 next.left, next.top);
  if (next != monitor) take_monitor(job, monitor, next, job.get_cursor_pos());
}

// Builds one frame of the running stream, at the budget's quality (at most
// the stream's own); empty when it would show what the last one showed. A
// stream that follows the pointer first takes the monitor under it.
std::optional<std::string> build_frame(const CaptureJob& job, FrameBuilder& builder,
                                       platform::CaptureSession& session,
                                       const std::vector<platform::CaptureArea>& monitors,
                                       platform::CaptureArea& monitor, bool follow_pointer,
                                       int quality) {
  std::optional<platform::Point> pointer = job.get_cursor_pos();
  if (!pointer) throw platform::PlatformError("GetCursorPos failed");
  if (follow_pointer) {
    const platform::CaptureArea* under = monitor_under(monitors, *pointer);
    if (under && *under != monitor) take_monitor(job, monitor, *under, pointer);
  }
  FramePlan plan;
  {
    std::lock_guard lock(job.state->mutex);
    // The pointer is in virtual-screen coordinates, the viewport on the
    // capture monitor.
    plan =
        plan_frame(job.state->config, job.state->origin, monitor.width, monitor.height,
                   std::int64_t{pointer->x} - monitor.left, std::int64_t{pointer->y} - monitor.top);
  }
  plan.quality = std::min(plan.quality, quality);
  return builder.build_if_changed(plan, session, monitor);
}

void post_send(const CaptureJob& job, std::string frame) {
  job.state->pending.fetch_add(1);
  boost::asio::post(*job.loop,
                    [sender = job.sender, state = job.state, frame = std::move(frame)]() mutable {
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

const platform::CaptureArea* monitor_under(const std::vector<platform::CaptureArea>& monitors,
                                           platform::Point point) {
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    const platform::CaptureArea& m = monitors[i];
    if (point.x >= m.left && point.x - m.left < m.width && point.y >= m.top &&
        point.y - m.top < m.height) {
      return &m;
    }
  }
  return nullptr;
}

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

  std::vector<platform::CaptureArea> monitors;
  std::unique_ptr<platform::CaptureSession> session = open_session(job, monitors);
  if (!session) {
    end_stream();
    return;
  }
  bool follow_pointer = false;
  {
    std::lock_guard lock(state.mutex);
    follow_pointer = state.config.follow_pointer;
  }
  // The first monitor, or for a stream that follows the pointer the one
  // under it.
  platform::CaptureArea monitor = monitors[1];
  std::optional<platform::Point> pointer;
  if (follow_pointer) {
    try {
      pointer = job.get_cursor_pos();
    } catch (const std::exception&) {
      pointer.reset();
    }
    const platform::CaptureArea* under = pointer ? monitor_under(monitors, *pointer) : nullptr;
    if (under) monitor = *under;
  }
  take_monitor(job, monitor, monitor, pointer);

  std::optional<FrameBuilder> builder;
  try {
    builder.emplace(state.icons, job.scaler_threads);
  } catch (const std::exception& e) {
    logger()->error("Desktop frames cannot be encoded; the stream ends: {}", log::safe(e.what()));
    end_stream();
    return;
  }

  StreamConfig started;
  {
    std::lock_guard lock(state.mutex);
    started = state.config;
  }
  BitrateBudget budget(started.budget_kbps, started.quality, started.fps);
  // When the last frame was sent: an unchanged screen sends nothing until a
  // keep-alive frame (the last one again) is due.
  std::optional<Clock::time_point> last_sent;
  while (!job.signal->stop_requested()) {
    const Clock::time_point frame_start = Clock::now();
    try {
      if (session->layout_changed()) follow_layout(job, *session, monitors, monitor);
      // Two sends in flight: skip this frame rather than queue it.
      if (state.pending.load() < MAX_PENDING_SENDS) {
        std::optional<std::string> frame = build_frame(job, *builder, *session, monitors, monitor,
                                                       follow_pointer, budget.quality());
        bool repeat = false;
        if (!frame && budget.refine_due(frame_start)) {
          frame = builder->reencode(budget.ceiling());  // the still picture, sharper
          repeat = true;
        } else if (!frame && last_sent && frame_start - *last_sent >= KEEP_ALIVE_INTERVAL) {
          frame = builder->last_frame();
          repeat = true;
        }
        if (frame) {
          last_sent = frame_start;
          budget.record(frame->size(), frame_start, repeat);
          // A thread that outlived its stream's stop sends nothing more.
          if (job.sender && job.loop && !job.signal->stop_requested()) {
            post_send(job, std::move(*frame));
          }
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
    // The frame's own time counts toward its interval; a stream behind its
    // budget waits until the budget has caught up; a stop ends the wait.
    Clock::time_point next = frame_start + frame_interval(fps);
    if (std::optional<Clock::time_point> paid = budget.not_before()) {
      next = std::max(next, std::min(*paid, frame_start + MAX_BUDGET_WAIT));
    }
    job.signal->wait_until(next);
  }
  session.reset();
  end_stream();
}

}  // namespace corvane::desktop
