#pragma once
// What the update manager needs of an update framework: a start-up hook, an
// update client for a feed, and on the client a check, a download with
// progress and an apply that restarts the program.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::updater {

// Short reasons a user can act on, shown in the window when an update check
// or download fails; the full text goes to the log.
inline constexpr const char* REASON_UNREACHABLE = "Can't reach the update server";
inline constexpr const char* REASON_CERTIFICATE = "The update server's certificate is not trusted";
inline constexpr const char* REASON_UNSIGNED =
    "The update information is not signed by Corvane's publisher";
inline constexpr const char* REASON_NO_FEED = "This build has no update feed";
inline constexpr const char* REASON_INVALID = "The update information is not valid";
inline constexpr const char* REASON_TOO_SLOW = "The update server is too slow";
inline constexpr const char* REASON_CANCELLED = "Cancelled";
inline constexpr const char* REASON_DAMAGED = "The downloaded update is damaged";
inline constexpr const char* REASON_DISK = "The update could not be stored on disk";
inline constexpr const char* REASON_FAILED = "Something went wrong";

// A failure of the update machinery: what() is the full text, reason() the
// short one above.
class UpdateError : public std::runtime_error {
 public:
  UpdateError(const std::string& what, const char* reason)
      : std::runtime_error(what), _reason(reason) {}
  const char* reason() const { return _reason; }

 private:
  const char* _reason;
};

// An update a check found. A framework derives from it to carry what its
// download and apply need.
struct FoundUpdate {
  virtual ~FoundUpdate() = default;
  // The version of the full release the update leads to; absent when the
  // update names none.
  std::optional<std::string> target_version;
  bool is_downgrade = false;
};

struct ClientOptions {
  bool allow_downgrade = false;
  int max_deltas = 2;   // more deltas in a row than this: the full package
  std::string channel;  // empty: no explicit channel
  // Called by the apply once the updated program is started, just before
  // this process ends: the shell tells its peers that it restarts.
  std::function<void()> before_restart;
};

// Every operation reports failure by throwing a std::exception whose what()
// is worded for the user.
class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  // Null when the installed version is current.
  virtual std::shared_ptr<FoundUpdate> check_for_updates() = 0;
  // Calls `progress` with whole percentages 0-100; returns when the
  // packages are on disk.
  virtual void download_updates(FoundUpdate& update, const std::function<void(int)>& progress) = 0;
  // Applies a downloaded update, ends this process and starts the updated
  // program. Comes back only by throwing.
  virtual void apply_updates_and_restart(FoundUpdate& update) = 0;
  // Any thread: makes the running check or download give up soon with
  // REASON_CANCELLED. A cancel with nothing running is forgotten.
  virtual void cancel() {}
  // A warning for the user from the last check that got an answer (the
  // feed's information is old, so updates may be held back); empty when
  // there is none.
  virtual std::string check_warning() const { return {}; }
};

class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // Handles installer events and an update that was downloaded earlier; may
  // end the process. Returns when the program is to go on.
  virtual void run_startup_hook(bool auto_apply_pending) = 0;
  virtual std::unique_ptr<UpdateClient> create_client(const std::string& feed_url,
                                                      const ClientOptions& options) = 0;
  // The feed URL this build reads; empty when none is configured.
  virtual std::string feed_url() const = 0;
};

}  // namespace corvane::updater
