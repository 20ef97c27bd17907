#pragma once
// One-shot timers for the automatic update checks. The manager takes the
// service as a parameter, so tests fire its timers by hand.
#include <chrono>
#include <functional>
#include <memory>

namespace corvane::updater {

class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  // A timer that has not fired yet never fires. One whose callback has
  // started is left to finish; cancel does not wait for it.
  virtual void cancel() = 0;
};

class TimerService {
 public:
  virtual ~TimerService() = default;
  // Runs `callback` once, `delay` from now, on a thread of the service.
  // Throws std::system_error when no timer can be started.
  virtual std::shared_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                              std::function<void()> callback) = 0;
};

// Each timer waits on a detached thread of its own, which the process does
// not wait for when it ends.
std::shared_ptr<TimerService> daemon_timers();

}  // namespace corvane::updater
