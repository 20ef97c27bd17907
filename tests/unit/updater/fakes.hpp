#pragma once
// A scripted update framework and hand-fired timers for the update manager's
// tests. Time is a counter of seconds that the fakes move.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "receiver/updater/framework.hpp"
#include "receiver/updater/timers.hpp"

namespace corvane::updater::testing {

using namespace std::chrono_literals;

// Waits (up to a bound) for a condition another thread makes true.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds the threads that reach it until it is opened (or, so that a faulty
// manager fails a test instead of hanging it, for ten seconds at most).
class Gate {
 public:
  void pass() {
    std::unique_lock lock(_mutex);
    ++_waiting;
    _changed.notify_all();
    _changed.wait_for(lock, 10s, [this] { return _open; });
  }
  void open() {
    std::lock_guard lock(_mutex);
    _open = true;
    _changed.notify_all();
  }
  bool wait_for_waiters(int count) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 5s, [&] { return _waiting >= count; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int _waiting = 0;
  bool _open = false;
};

struct FakeClock {
  std::atomic<int> now{0};  // seconds
};

class FakeTimers final : public TimerService {
 public:
  struct Armed final : OneShotTimer {
    std::chrono::milliseconds delay;
    int armed_at;  // seconds on the fake clock
    std::function<void()> callback;
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
  };

  explicit FakeTimers(std::shared_ptr<FakeClock> clock) : _clock(std::move(clock)) {}

  std::shared_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override {
    auto timer = std::make_shared<Armed>();
    timer->delay = delay;
    timer->armed_at = _clock->now;
    timer->callback = std::move(callback);
    std::lock_guard lock(_mutex);
    _armed.push_back(timer);
    return timer;
  }

  std::vector<std::shared_ptr<Armed>> armed() const {
    std::lock_guard lock(_mutex);
    return _armed;
  }
  std::shared_ptr<Armed> last() const {
    std::lock_guard lock(_mutex);
    return _armed.empty() ? nullptr : _armed.back();
  }
  // Moves the clock to the timer's deadline and runs it on this thread.
  void fire(const std::shared_ptr<Armed>& timer) {
    _clock->now =
        timer->armed_at +
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timer->delay).count());
    timer->callback();
  }

 private:
  std::shared_ptr<FakeClock> _clock;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<Armed>> _armed;
};

struct FakeUpdate final : FoundUpdate {};

inline std::shared_ptr<FakeUpdate> update_to(std::optional<std::string> version,
                                             bool is_downgrade = false) {
  auto update = std::make_shared<FakeUpdate>();
  update->target_version = std::move(version);
  update->is_downgrade = is_downgrade;
  return update;
}

// What the fake client does, and what it was asked. Shared by the fake
// framework, its clients and the test.
struct Script {
  std::mutex mutex;
  // Check: the answer, or a failure; each check takes `check_seconds`.
  std::shared_ptr<FoundUpdate> found;
  std::string check_error;
  const char* check_reason = nullptr;  // set: the failure is an UpdateError
  int check_seconds = 0;
  std::shared_ptr<Gate> check_gate;  // when set, checks wait at it
  // Download: the percentages reported, then an optional failure.
  std::vector<int> progress = {0, 57, 100};
  std::string download_error;
  std::shared_ptr<Gate> download_gate;
  // Client creation: a failure for the next `create_failures` attempts.
  int create_failures = 0;
  std::shared_ptr<Gate> create_gate;

  std::atomic<int> checks{0};
  std::atomic<int> downloads{0};
  std::atomic<int> applies{0};
  std::atomic<int> clients_created{0};
  std::atomic<int> cancels{0};
  std::vector<FoundUpdate*> downloaded;  // guarded by mutex
  std::vector<FoundUpdate*> applied;     // guarded by mutex
  std::string feed_url_given;
  ClientOptions options_given;
};

class FakeClient final : public UpdateClient {
 public:
  FakeClient(std::shared_ptr<Script> script, std::shared_ptr<FakeClock> clock)
      : _script(std::move(script)), _clock(std::move(clock)) {}

  std::shared_ptr<FoundUpdate> check_for_updates() override {
    ++_script->checks;
    if (_script->check_gate) _script->check_gate->pass();
    _clock->now += _script->check_seconds;
    std::lock_guard lock(_script->mutex);
    if (_script->check_reason) throw UpdateError(_script->check_error, _script->check_reason);
    if (!_script->check_error.empty()) throw std::runtime_error(_script->check_error);
    return _script->found;
  }

  void download_updates(FoundUpdate& update, const std::function<void(int)>& progress) override {
    ++_script->downloads;
    {
      std::lock_guard lock(_script->mutex);
      _script->downloaded.push_back(&update);
    }
    if (_script->download_gate) _script->download_gate->pass();
    for (int p : _script->progress) progress(p);
    if (!_script->download_error.empty()) throw std::runtime_error(_script->download_error);
  }

  void cancel() override { ++_script->cancels; }

  // A real apply ends the process; the fake records the call and fails.
  void apply_updates_and_restart(FoundUpdate& update) override {
    {
      std::lock_guard lock(_script->mutex);
      _script->applied.push_back(&update);
    }
    ++_script->applies;
    throw std::runtime_error("restart refused");
  }

 private:
  std::shared_ptr<Script> _script;
  std::shared_ptr<FakeClock> _clock;
};

class FakeFramework final : public UpdateFramework {
 public:
  FakeFramework(std::shared_ptr<Script> script, std::shared_ptr<FakeClock> clock)
      : _script(std::move(script)), _clock(std::move(clock)) {}

  void run_startup_hook(bool) override {}

  std::unique_ptr<UpdateClient> create_client(const std::string& feed_url,
                                              const ClientOptions& options) override {
    if (_script->create_gate) _script->create_gate->pass();
    std::lock_guard lock(_script->mutex);
    if (_script->create_failures > 0) {
      --_script->create_failures;
      throw std::runtime_error("no feed configured");
    }
    ++_script->clients_created;
    _script->feed_url_given = feed_url;
    _script->options_given = options;
    return std::make_unique<FakeClient>(_script, _clock);
  }

  std::string feed_url() const override { return "https://updates.example/updates/windows"; }

 private:
  std::shared_ptr<Script> _script;
  std::shared_ptr<FakeClock> _clock;
};

}  // namespace corvane::updater::testing
