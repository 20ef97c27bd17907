#include "receiver/updater/timers.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"

namespace asio = boost::asio;

namespace corvane::updater {
namespace {

void run_callback(const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    log::get("receiver.updater")->error("Timer callback failed: {}", log::safe(e.what()));
  } catch (...) {
    log::get("receiver.updater")->error("Timer callback failed");
  }
}

// The loop the timers wait on. Shared by the service, its thread and every
// timer handle, so that a handle may outlive the service.
struct Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

// Touched only on the loop's thread; owned by the wait in flight.
struct Wait {
  explicit Wait(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
};

class LoopTimer final : public OneShotTimer {
 public:
  LoopTimer(std::shared_ptr<Loop> loop, std::weak_ptr<Wait> wait,
            std::shared_ptr<std::atomic<bool>> cancelled)
      : _loop(std::move(loop)), _wait(std::move(wait)), _cancelled(std::move(cancelled)) {}

  void cancel() override {
    // The flag stops a wait that has already expired; the posted cancel
    // frees the wait early.
    *_cancelled = true;
    asio::post(_loop->io, [wait = _wait] {
      if (auto armed = wait.lock()) armed->timer.cancel();
    });
  }

 private:
  std::shared_ptr<Loop> _loop;
  std::weak_ptr<Wait> _wait;
  std::shared_ptr<std::atomic<bool>> _cancelled;
};

class TimerThread final : public TimerService {
 public:
  explicit TimerThread(std::string thread_name)
      : _thread_name(std::move(thread_name)), _loop(std::make_shared<Loop>()) {}

  // Timers not yet fired never fire; a callback that runs is waited for,
  // unless this is its own thread.
  ~TimerThread() override {
    _loop->work.reset();
    _loop->io.stop();
    if (!_thread.joinable()) return;
    if (_thread.get_id() == std::this_thread::get_id()) {
      _thread.detach();
    } else {
      _thread.join();
    }
  }

  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  std::shared_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override {
    _start_thread();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto wait = std::make_shared<Wait>(_loop->io);
    std::weak_ptr<Wait> handle = wait;
    asio::post(_loop->io, [wait = std::move(wait), delay, cancelled,
                           callback = std::move(callback)]() mutable {
      if (*cancelled) return;
      Wait& armed = *wait;
      armed.timer.expires_after(delay);
      armed.timer.async_wait([wait = std::move(wait), cancelled,
                              callback = std::move(callback)](const boost::system::error_code& ec) {
        if (ec || *cancelled) return;
        run_callback(callback);
      });
    });
    return std::make_shared<LoopTimer>(_loop, std::move(handle), std::move(cancelled));
  }

 private:
  // The thread starts with the first timer, so that a service nobody uses
  // costs none.
  void _start_thread() {
    std::lock_guard lock(_mutex);
    if (_thread.joinable()) return;
    _thread = std::thread([loop = _loop, name = _thread_name] {
      platform::set_current_thread_name(name.c_str());
      loop->io.run();
    });
  }

  const std::string _thread_name;
  std::shared_ptr<Loop> _loop;
  std::mutex _mutex;
  std::thread _thread;
};

}  // namespace

std::shared_ptr<TimerService> start_timer_thread(const std::string& thread_name) {
  return std::make_shared<TimerThread>(thread_name);
}

}  // namespace corvane::updater
