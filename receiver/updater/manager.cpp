#include "receiver/updater/manager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "receiver/config.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/updater/feed_framework.hpp"

namespace corvane::updater {
namespace {

log::Logger logger() { return log::get("receiver.updater"); }

constexpr const char* FRAMEWORK_NOT_AVAILABLE = "Update framework not available";
constexpr const char* NO_UPDATE_INFO = "No update info available. Re-check first.";

// The client options the manager asks for: no downgrades, at most two deltas
// in a row before the full package, no explicit channel.
ClientOptions client_options(std::function<void()> before_restart) {
  ClientOptions options;
  options.before_restart = std::move(before_restart);
  options.allow_downgrade = false;
  options.max_deltas = 2;
  options.channel.clear();
  return options;
}

// The short reason for the user that a failure carries.
std::string reason_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const UpdateError& e) {
    return e.reason();
  } catch (...) {
    return REASON_FAILED;
  }
}

std::string error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Claims a work flag in one atomic step; releases it however the work ends.
class Claim {
 public:
  explicit Claim(std::atomic<bool>& flag) : _flag(flag) {
    bool expected = false;
    _held = _flag.compare_exchange_strong(expected, true);
  }
  Claim(Claim&& other) noexcept : _flag(other._flag), _held(std::exchange(other._held, false)) {}
  Claim& operator=(Claim&&) = delete;
  ~Claim() {
    if (_held) _flag.store(false);
  }
  explicit operator bool() const { return _held; }
  void release() {
    if (std::exchange(_held, false)) _flag.store(false);
  }

 private:
  std::atomic<bool>& _flag;
  bool _held;
};

}  // namespace

class UpdateManager::State : public std::enable_shared_from_this<State> {
 public:
  State(std::shared_ptr<UpdateFramework> framework, std::shared_ptr<TimerService> timers)
      : _framework(std::move(framework)), _timers(std::move(timers)) {}

  void on_update_available(AvailableCallback callback) {
    std::lock_guard lock(_callbacks_mutex);
    _on_update_available = std::move(callback);
  }
  void on_progress(ProgressCallback callback) {
    std::lock_guard lock(_callbacks_mutex);
    _on_progress = std::move(callback);
  }
  void on_error(ErrorCallback callback) {
    std::lock_guard lock(_callbacks_mutex);
    _on_error = std::move(callback);
  }
  void on_download_failed(ErrorCallback callback) {
    std::lock_guard lock(_callbacks_mutex);
    _on_download_failed = std::move(callback);
  }
  void on_restart(std::function<void()> callback) {
    std::lock_guard lock(_callbacks_mutex);
    _on_restart = std::move(callback);
  }

  void start_auto_check(int initial_delay) {
    {
      std::lock_guard lock(_timer_mutex);
      _stopped = false;
    }
    _schedule(initial_delay);
  }

  void stop() {
    std::lock_guard lock(_timer_mutex);
    _stopped = true;
    if (_timer) _timer->cancel();
    _timer.reset();
  }

  std::optional<UpdateInfo> check_for_update() {
    Claim claim(_checking);
    if (!claim) return std::nullopt;
    return _finish(_run_check(), claim).info;
  }

  CheckOutcome check() {
    Claim claim(_checking);
    if (claim) return _finish(_run_check(), claim);
    // Another check runs: its outcome is this one's.
    std::unique_lock lock(_outcome_mutex);
    std::uint64_t seen = _checks_done;
    // Woken by _finish; the timeout also covers a check that ended by
    // throwing (a failing error callback).
    while (_checks_done == seen && _checking.load()) {
      _outcome_changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (_checks_done == seen) {
      lock.unlock();
      return check();  // it ended between the claim and the wait
    }
    return _last_outcome;
  }

  // The client's transfers are one: a check is cancelled only while no
  // download runs beside it.
  void cancel(bool download) {
    if (download ? !_downloading.load() : (!_checking.load() || _downloading.load())) return;
    std::shared_ptr<UpdateClient> client;
    {
      std::lock_guard lock(_client_mutex);
      client = _client;
    }
    if (client) client->cancel();
  }

  void download_and_apply(std::optional<UpdateInfo> info) {
    if (!info) info = latest();
    if (!info) return;
    Claim claim(_downloading);
    if (!claim) return;
    try {
      std::thread([self = shared_from_this(), info = std::move(*info),
                   claim = std::move(claim)]() mutable {
        platform::set_current_thread_name("update-download");
        // Released before `self`, which may be the last owner of the flag.
        Claim held = std::move(claim);
        self->_do_download_and_apply(info);
      }).detach();
    } catch (const std::system_error& e) {
      // No worker: the claim went with the unstarted thread's function.
      _report_download_failure(e.what(), REASON_FAILED);
    }
  }

  std::optional<UpdateInfo> latest() const {
    std::lock_guard lock(_latest_mutex);
    return _latest;
  }

 private:
  // One check, with the claim held by the caller.
  CheckOutcome _run_check() {
    CheckOutcome outcome;
    try {
      auto client = _get_client();
      if (!client) {
        logger()->warn("Update framework not available, skipping update check");
        outcome.status = CheckStatus::failed;
        outcome.reason = _client_failure();
        return outcome;
      }
      logger()->info("Checking for updates (current={})...", config::VERSION);
      auto found = client->check_for_updates();
      outcome.stale_warning = client->check_warning();
      if (!outcome.stale_warning.empty()) {
        logger()->warn("{}", log::safe(outcome.stale_warning));
      }
      if (!found) {
        logger()->info("Up to date (v{})", config::VERSION);
        _set_latest(std::nullopt, nullptr);
        return outcome;
      }
      UpdateInfo info{found->target_version.value_or("unknown"), found->is_downgrade, found};
      _set_latest(info, found);
      outcome.status = CheckStatus::available;
      outcome.info = info;
      logger()->info("Update available: {} \u2192 {}", config::VERSION, log::safe(info.version));
      if (auto callback = _callback(_on_update_available)) callback(info);
      return outcome;
    } catch (...) {
      std::exception_ptr error = std::current_exception();
      std::string message = "Update check failed: " + error_text(error);
      logger()->warn("{}", log::safe(message));
      outcome.status = CheckStatus::failed;
      outcome.info.reset();
      outcome.reason = reason_of(error);
      if (auto callback = _callback(_on_error)) callback(message);
      return outcome;
    }
  }

  // Records a finished check's outcome and releases its claim, then wakes
  // the callers that waited for it.
  CheckOutcome _finish(CheckOutcome outcome, Claim& claim) {
    {
      std::lock_guard lock(_outcome_mutex);
      _last_outcome = outcome;
      ++_checks_done;
      claim.release();
    }
    _outcome_changed.notify_all();
    return outcome;
  }

  std::string _client_failure() const {
    std::lock_guard lock(_client_mutex);
    return _client_failure_reason;
  }

  std::shared_ptr<UpdateClient> _get_client() {
    std::lock_guard lock(_client_mutex);
    if (_client) return _client;
    try {
      if (!_framework) {
        throw UpdateError("no update framework in this build", REASON_NO_FEED);
      }
      std::string url = _framework->feed_url();
      std::weak_ptr<State> weak = weak_from_this();
      _client =
          _framework->create_client(url, client_options([weak] {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      if (auto callback = self->_callback(self->_on_restart)) {
                                        callback();
                                      }
                                    }));
      if (!_client) throw std::runtime_error("the framework gave no client");
      logger()->info("Update client created for {}", log::safe(url));
      return _client;
    } catch (...) {
      _client.reset();
      _client_failure_reason = reason_of(std::current_exception());
      logger()->warn("Failed to create update client: {}",
                     log::safe(error_text(std::current_exception())));
      return nullptr;
    }
  }

  void _schedule(int delay) {
    std::lock_guard lock(_timer_mutex);
    if (_stopped) return;
    // One chain of automatic checks: a timer still armed is replaced.
    if (_timer) _timer->cancel();
    _timer.reset();
    std::weak_ptr<State> weak = weak_from_this();
    try {
      _timer = _timers->start(std::chrono::seconds(std::max(delay, 0)), [weak] {
        if (auto self = weak.lock()) self->_auto_check();
      });
    } catch (const std::exception& e) {
      logger()->warn("Could not arm the next update check: {}", log::safe(e.what()));
    }
  }

  void _auto_check() {
    try {
      check_for_update();
    } catch (...) {
      logger()->warn("Auto-update check failed: {}",
                     log::safe(error_text(std::current_exception())));
    }
    _schedule(CHECK_INTERVAL);
  }

  void _do_download_and_apply(const UpdateInfo& info) {
    try {
      auto client = _get_client();
      if (!client) {
        if (auto callback = _callback(_on_error)) callback(FRAMEWORK_NOT_AVAILABLE);
        _tell_download_failed(_client_failure());
        return;
      }
      std::shared_ptr<FoundUpdate> update = info._raw ? info._raw : _found();
      if (!update) {
        if (auto callback = _callback(_on_error)) callback(NO_UPDATE_INFO);
        _tell_download_failed(NO_UPDATE_INFO);
        return;
      }
      logger()->info("Downloading update v{}...", log::safe(info.version));
      client->download_updates(*update, [this](int percent) {
        if (auto callback = _callback(_on_progress)) callback(percent / 100.0);
      });
      logger()->info("Download complete. Applying update and restarting...");
      if (auto callback = _callback(_on_progress)) callback(1.0);
      client->apply_updates_and_restart(*update);
    } catch (...) {
      _report_download_failure(error_text(std::current_exception()),
                               reason_of(std::current_exception()));
    }
  }

  // Logs and reports a failed download or apply. Runs last on the worker
  // thread, so a failing error callback is logged, never thrown.
  void _report_download_failure(const std::string& error, const std::string& reason) {
    std::string message = "Download/apply failed: " + error;
    logger()->error("{}", log::safe(message));
    try {
      if (auto callback = _callback(_on_error)) callback(message);
    } catch (...) {
      logger()->error("Update error callback failed: {}",
                      log::safe(error_text(std::current_exception())));
    }
    _tell_download_failed(reason);
  }

  // The download worker ended without applying: the shell may offer the
  // install again. Never throws.
  void _tell_download_failed(const std::string& reason) {
    try {
      if (auto callback = _callback(_on_download_failed)) callback(reason);
    } catch (...) {
      logger()->error("Update failure callback failed: {}",
                      log::safe(error_text(std::current_exception())));
    }
  }

  template <typename Callback>
  Callback _callback(const Callback& slot) const {
    std::lock_guard lock(_callbacks_mutex);
    return slot;
  }

  void _set_latest(std::optional<UpdateInfo> info, std::shared_ptr<FoundUpdate> found) {
    std::lock_guard lock(_latest_mutex);
    _latest = std::move(info);
    _found_update = std::move(found);
  }

  std::shared_ptr<FoundUpdate> _found() const {
    std::lock_guard lock(_latest_mutex);
    return _found_update;
  }

  const std::shared_ptr<UpdateFramework> _framework;  // null: none in this build
  const std::shared_ptr<TimerService> _timers;

  // Callback slots, copied out by the threads that raise the events.
  mutable std::mutex _callbacks_mutex;
  AvailableCallback _on_update_available;
  ProgressCallback _on_progress;
  ErrorCallback _on_error;
  ErrorCallback _on_download_failed;
  std::function<void()> _on_restart;

  std::atomic<bool> _checking{false};
  std::atomic<bool> _downloading{false};

  // _schedule and stop exclude each other: no timer is armed once stop returns.
  std::mutex _timer_mutex;
  std::shared_ptr<OneShotTimer> _timer;
  bool _stopped = false;

  // `latest` is replaced whole, with the update object of the same check.
  mutable std::mutex _latest_mutex;
  std::optional<UpdateInfo> _latest;
  std::shared_ptr<FoundUpdate> _found_update;

  // Held while the client is created, so at most one is.
  mutable std::mutex _client_mutex;
  std::shared_ptr<UpdateClient> _client;
  std::string _client_failure_reason = REASON_NO_FEED;

  // The last finished check's outcome, for the callers that waited for it.
  std::mutex _outcome_mutex;
  std::condition_variable _outcome_changed;
  CheckOutcome _last_outcome;
  std::uint64_t _checks_done = 0;
};

UpdateManager::UpdateManager(std::shared_ptr<UpdateFramework> framework,
                             std::shared_ptr<TimerService> timers)
    : _state(std::make_shared<State>(std::move(framework), std::move(timers))) {}

UpdateManager::~UpdateManager() { _state->stop(); }

void UpdateManager::on_update_available(AvailableCallback callback) {
  _state->on_update_available(std::move(callback));
}

void UpdateManager::on_progress(ProgressCallback callback) {
  _state->on_progress(std::move(callback));
}

void UpdateManager::on_error(ErrorCallback callback) { _state->on_error(std::move(callback)); }

void UpdateManager::start_auto_check(int initial_delay) { _state->start_auto_check(initial_delay); }

void UpdateManager::stop() { _state->stop(); }

std::optional<UpdateInfo> UpdateManager::check_for_update() { return _state->check_for_update(); }

CheckOutcome UpdateManager::check() { return _state->check(); }

void UpdateManager::cancel_check() { _state->cancel(false); }

void UpdateManager::cancel_download() { _state->cancel(true); }

void UpdateManager::on_restart(std::function<void()> callback) {
  _state->on_restart(std::move(callback));
}

void UpdateManager::on_download_failed(ErrorCallback callback) {
  _state->on_download_failed(std::move(callback));
}

void UpdateManager::download_and_apply(std::optional<UpdateInfo> info) {
  _state->download_and_apply(std::move(info));
}

std::optional<UpdateInfo> UpdateManager::latest() const { return _state->latest(); }

UpdateManager& update_manager() {
  // Never destroyed: its download thread may still use it while the process
  // ends. stop() at shutdown cancels the timer of the next check.
  static UpdateManager* const instance =
      new UpdateManager(installed_update_framework(), start_timer_thread());
  return *instance;
}

}  // namespace corvane::updater
