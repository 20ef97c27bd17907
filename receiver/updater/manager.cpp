#include "receiver/updater/manager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "receiver/config.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"

namespace corvane::updater {
namespace {

log::Logger logger() { return log::get("receiver.updater"); }

constexpr const char* FRAMEWORK_NOT_AVAILABLE = "Update framework not available";
constexpr const char* NO_UPDATE_INFO = "No update info available. Re-check first.";

// The client options the manager asks for: no downgrades, at most two deltas
// in a row before the full package, no explicit channel.
ClientOptions client_options() {
  ClientOptions options;
  options.allow_downgrade = false;
  options.max_deltas = 2;
  options.channel.clear();
  return options;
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
    try {
      auto client = _get_client();
      if (!client) {
        logger()->warn("Update framework not available, skipping update check");
        return std::nullopt;
      }
      logger()->info("Checking for updates (current={})...", config::VERSION);
      auto found = client->check_for_updates();
      if (!found) {
        logger()->info("Up to date (v{})", config::VERSION);
        _set_latest(std::nullopt, nullptr);
        return std::nullopt;
      }
      UpdateInfo info{found->target_version.value_or("unknown"), found->is_downgrade, found};
      _set_latest(info, found);
      logger()->info("Update available: {} \u2192 {}", config::VERSION, log::safe(info.version));
      if (auto callback = _callback(_on_update_available)) callback(info);
      return info;
    } catch (...) {
      std::string message = "Update check failed: " + error_text(std::current_exception());
      logger()->warn("{}", log::safe(message));
      if (auto callback = _callback(_on_error)) callback(message);
      return std::nullopt;
    }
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
      _report_download_failure(e.what());
    }
  }

  std::optional<UpdateInfo> latest() const {
    std::lock_guard lock(_latest_mutex);
    return _latest;
  }

 private:
  std::shared_ptr<UpdateClient> _get_client() {
    std::lock_guard lock(_client_mutex);
    if (_client) return _client;
    try {
      if (!_framework) throw std::runtime_error("no update framework in this build");
      std::string url = _framework->feed_url();
      _client = _framework->create_client(url, client_options());
      if (!_client) throw std::runtime_error("the framework gave no client");
      logger()->info("Update client created for {}", log::safe(url));
      return _client;
    } catch (...) {
      _client.reset();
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
        return;
      }
      std::shared_ptr<FoundUpdate> update = info._raw ? info._raw : _found();
      if (!update) {
        if (auto callback = _callback(_on_error)) callback(NO_UPDATE_INFO);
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
      _report_download_failure(error_text(std::current_exception()));
    }
  }

  // Logs and reports a failed download or apply. Runs last on the worker
  // thread, so a failing error callback is logged, never thrown.
  void _report_download_failure(const std::string& error) {
    std::string message = "Download/apply failed: " + error;
    logger()->error("{}", log::safe(message));
    try {
      if (auto callback = _callback(_on_error)) callback(message);
    } catch (...) {
      logger()->error("Update error callback failed: {}",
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
  std::mutex _client_mutex;
  std::shared_ptr<UpdateClient> _client;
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

void UpdateManager::download_and_apply(std::optional<UpdateInfo> info) {
  _state->download_and_apply(std::move(info));
}

std::optional<UpdateInfo> UpdateManager::latest() const { return _state->latest(); }

UpdateManager& update_manager() {
  // Never destroyed: daemon threads may still use it while the process ends.
  static UpdateManager* const instance =
      new UpdateManager(installed_update_framework(), daemon_timers());
  return *instance;
}

}  // namespace corvane::updater
