#include "receiver/updater/timers.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"

namespace corvane::updater {
namespace {

class DaemonTimer final : public OneShotTimer {
 public:
  void cancel() override {
    std::lock_guard lock(_mutex);
    _cancelled = true;
    _wake.notify_all();
  }

  // Waits out the delay on the calling thread; true unless cancelled first.
  bool wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(_mutex);
    auto deadline = std::chrono::steady_clock::now() + delay;
    _wake.wait_until(lock, deadline, [this] { return _cancelled; });
    return !_cancelled;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _cancelled = false;
};

class DaemonTimers final : public TimerService {
 public:
  std::shared_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override {
    auto timer = std::make_shared<DaemonTimer>();
    std::thread([timer, delay, callback = std::move(callback)] {
      platform::set_current_thread_name("update-timer");
      if (!timer->wait(delay)) return;
      try {
        callback();
      } catch (const std::exception& e) {
        log::get("receiver.updater")->error("Timer callback failed: {}", log::safe(e.what()));
      } catch (...) {
        log::get("receiver.updater")->error("Timer callback failed");
      }
    }).detach();
    return timer;
  }
};

}  // namespace

std::shared_ptr<TimerService> daemon_timers() { return std::make_shared<DaemonTimers>(); }

}  // namespace corvane::updater
