#pragma once
// The update component's part of start-up, run before anything else:
// installer events (after which the process ends), waiting for the program
// an update restarted from, and tidying after an earlier apply.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "receiver/updater/install_layout.hpp"

namespace corvane::updater {

// How long a restarted program waits for the one it replaces to end.
inline constexpr std::chrono::milliseconds WAIT_PID_TIMEOUT{30000};
// How long --before-uninstall waits for a running receiver to end.
inline constexpr std::chrono::milliseconds STOP_TIMEOUT{5000};
// The data folder's record of the receiver that runs: its process id.
inline constexpr const char* PID_FILE = "receiver.pid";
// The name start at sign-in is registered under.
inline constexpr const char* SIGN_IN_NAME = "Corvane";

enum class StartupResult {
  go_on,         // start the receiver
  event_done,    // an installer event was handled: end with status 0
  event_failed,  // an installer event failed: end with status 1
};

struct StartupOptions {
  std::chrono::milliseconds wait_pid_timeout = WAIT_PID_TIMEOUT;
  std::chrono::milliseconds stop_timeout = STOP_TIMEOUT;
};

// In this order:
// - "--before-uninstall": ends the receiver named by the pid file (only if
//   it runs this install's executable or the copy an update set aside,
//   never this process),
//   removes the start at sign-in registration and what an apply set aside;
//   "--after-install": creates the data folder, and registers start at
//   sign-in with "--start-at-sign-in" (removes it without). Either ends
//   here.
// - "--wait-pid <pid>": waits for that process to end, at most
//   wait_pid_timeout.
// - "--finish-update <program>": this is the staged program of an apply
//   that the ended process handed over; finishes it (see
//   finish_handed_over_apply) and starts <program> with the other
//   arguments and "--wait-pid" with this process's id. Ends here.
// - Completes or rolls back an apply that was interrupted (leaving a note
//   for the window, see take_update_notice), then removes what an earlier
//   apply set aside, a staged tree and an interrupted download.
// - Records this process in the pid file.
// Failures other than an installer event's are logged and start-up goes on.
StartupResult handle_startup(const std::vector<std::string>& args, const InstallLayout& layout,
                             const StartupOptions& options = {});

// The data folder's note of what the start-up did to an interrupted
// update, for the window to tell once.
inline constexpr const char* NOTICE_FILE = "notice.txt";

// The note handle_startup left in layout.updates_dir() (an interrupted
// update completed or rolled back), removed as it is read; nullopt when
// there is none.
std::optional<std::string> take_update_notice(const InstallLayout& layout);

// handle_startup with the arguments from the platform and the running
// program's layout; after an installer event it ends the process. Never
// throws.
void run_update_startup();

}  // namespace corvane::updater
