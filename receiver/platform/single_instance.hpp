#pragma once
// One receiver per user and data folder. The first start claims the folder
// and holds the claim until it ends; a later start finds it taken, asks the
// holder to show its window and ends.
//
// Windows: a named mutex in the session's namespace, named after the data
// folder, and a message-only window of the same name that a later start
// sends its request to. Elsewhere: "receiver.lock" in the data folder, held
// with an exclusive flock() and holding the holder's process id, and
// SIGUSR1 to that process as the request.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "receiver/platform/process_control.hpp"

namespace corvane::platform {

inline constexpr const char* INSTANCE_LOCK_FILE = "receiver.lock";

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // `callback` runs when a later start asks this receiver to show its
  // window: on Windows on the thread that claimed the lock (from its
  // message loop), elsewhere on a thread of the lock's own. Until one is
  // set, requests are refused.
  virtual void on_show_request(std::function<void()> callback) = 0;
};

// The claim on `data_dir` (an existing folder); null while another process
// holds it. With a `wait`, a claim that is taken is tried again until the
// holder ends or the time is up (a restarted program waits for the one it
// replaces).
std::unique_ptr<InstanceLock> claim_instance(const std::filesystem::path& data_dir,
                                             std::chrono::milliseconds wait = {});

enum class ShowRequest {
  shown,      // the holder took the request
  refused,    // the holder runs without a window (headless) or did not answer
  no_holder,  // nobody holds the folder (any more)
};

// Asks the receiver that holds `data_dir` to show its window.
ShowRequest ask_running_instance_to_show(const std::filesystem::path& data_dir);

}  // namespace corvane::platform
