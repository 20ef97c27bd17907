#pragma once
// The desktop streamer's shared state and its capture thread. Each stream's
// thread holds its own stop signal and shares the state, so a thread that
// outlives the streamer's wait touches nothing that has gone away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/desktop/streamer.hpp"

namespace corvane::desktop {

// One stream's stop request, and its capture thread's report that it ended.
class StopSignal {
 public:
  void request_stop();
  bool stop_requested() const;
  // Waits until `deadline` or a stop request; true when stopped.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void mark_finished();
  // Waits at most `timeout` for mark_finished(); true when finished.
  bool wait_finished(std::chrono::nanoseconds timeout);

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _stop = false;
  bool _finished = false;
};

struct StreamerState {
  explicit StreamerState(std::filesystem::path icon_path) : icons(std::move(icon_path)) {}

  mutable std::mutex mutex;  // guards config, origin, monitor and current
  StreamConfig config;
  Origin origin;
  // The capture monitor in virtual-screen coordinates; its size is the
  // screen size. Set by each capture thread when it starts.
  platform::CaptureArea monitor;
  std::shared_ptr<StopSignal> current;  // the signal of the latest stream

  std::atomic<bool> running{false};
  std::atomic<int> pending{0};
  IconCache icons;
};

struct CaptureJob {
  std::shared_ptr<StreamerState> state;
  std::shared_ptr<StopSignal> signal;
  FrameSender sender;
  boost::asio::io_context* loop = nullptr;
  std::function<std::unique_ptr<platform::CaptureSession>()> open_capture;
  std::function<std::optional<platform::Point>()> get_cursor_pos;
  unsigned scaler_threads = 1;
  MonitorChanged on_monitor;
};

// The monitor of the capture facility's list (entries 1 on) that holds the
// point; nullptr when none does.
const platform::CaptureArea* monitor_under(const std::vector<platform::CaptureArea>& monitors,
                                           platform::Point point);

// The capture thread's body: runs until the job's signal is stopped.
void run_capture_loop(CaptureJob job);

}  // namespace corvane::desktop
