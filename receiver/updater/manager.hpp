#pragma once
// Keeps the program current: automatic and on-demand checks of the feed,
// a download with progress, then apply and restart. Talks to the desktop
// shell only through its three callbacks and `latest`.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "receiver/updater/framework.hpp"
#include "receiver/updater/timers.hpp"
#include "receiver/updater/update_info.hpp"

namespace corvane::updater {

inline constexpr int CHECK_INTERVAL = 3600;  // seconds from one check's end to the next
inline constexpr int INITIAL_DELAY = 30;     // seconds before the first automatic check

class UpdateManager {
 public:
  using AvailableCallback = std::function<void(const UpdateInfo&)>;
  using ProgressCallback = std::function<void(double)>;
  using ErrorCallback = std::function<void(const std::string&)>;

  // `framework` may be null: a build without an update framework. Creating
  // the manager starts nothing and touches neither network nor disk.
  UpdateManager(std::shared_ptr<UpdateFramework> framework, std::shared_ptr<TimerService> timers);
  // Stops the automatic checks. A running check or download keeps what it
  // needs alive and finishes on its own thread.
  ~UpdateManager();
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  // Each event has one slot; a later registration replaces the earlier one.
  void on_update_available(AvailableCallback callback);
  void on_progress(ProgressCallback callback);
  void on_error(ErrorCallback callback);
  // Called with a short reason when a download-and-apply worker ends
  // without applying (after the error callback, when there is one), so
  // that the install can be offered again.
  void on_download_failed(ErrorCallback callback);
  // Called on the download worker once the updated program is started,
  // just before this process ends.
  void on_restart(std::function<void()> callback);

  void start_auto_check(int initial_delay = INITIAL_DELAY);
  void stop();
  // Blocks while the feed is read: call it from a worker thread only. Its
  // failures go to the log and the error callback; only an exception thrown
  // by the error callback itself comes out of it.
  std::optional<UpdateInfo> check_for_update();
  // check_for_update for the window: the whole outcome, a failure with its
  // short reason. When another check runs it waits for that one and gives
  // its outcome.
  CheckOutcome check();
  // Any thread: the running check, or download, gives up soon (with
  // REASON_CANCELLED). Nothing happens when none runs; a check is left
  // alone while a download runs.
  void cancel_check();
  void cancel_download();
  // Returns at once; the work runs on a thread of its own.
  void download_and_apply(std::optional<UpdateInfo> info = std::nullopt);
  // The update found by the last check that found one; safe from any thread.
  std::optional<UpdateInfo> latest() const;

 private:
  // Everything the timer, check and download threads share, owned jointly
  // with them so that none outlives it.
  class State;
  std::shared_ptr<State> _state;
};

// The process-wide instance. Creating it starts nothing and touches neither
// network nor disk.
UpdateManager& update_manager();

}  // namespace corvane::updater
