#pragma once
// One-shot timers for the automatic update checks. The manager takes the
// service as a parameter, so tests fire its timers by hand.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
  // Throws std::system_error when the service's thread cannot be started.
  virtual std::shared_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                              std::function<void()> callback) = 0;
};

// Timers on one thread of their own, named `thread_name`, which starts with
// the first timer. The callbacks run there one at a time. When the service
// goes, timers not yet fired never fire, and a callback that runs is waited
// for.
std::shared_ptr<TimerService> start_timer_thread(const std::string& thread_name = "update-timer");

}  // namespace corvane::updater
