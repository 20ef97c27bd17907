#pragma once
// Pairing codes, bearer tokens and the persistent list of trusted devices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/pairing/confirmation_budget.hpp"

namespace corvane::pairing {

inline constexpr int CODE_LENGTH = 6;
inline constexpr double CODE_EXPIRY_S = 300;
inline constexpr double TOKEN_EXPIRY_S = 2592000;
inline constexpr int MAX_ATTEMPTS = 5;
inline constexpr const char* DEVICES_FILE = "devices.json";
inline constexpr const char* LEGACY_SESSION_FILE = "session.json";
// Where the original bytes of a devices.json that did not load completely
// are kept, before a save replaces the file with what was loaded.
inline constexpr const char* BAD_DEVICES_FILE = "devices.json.bad";

// Wall-clock seconds since the Unix epoch.
using WallClock = std::function<double()>;
double system_wall_clock();

struct PairingCode {
  std::string code;
  double created_at = 0;
  double expires_at = 0;
  int attempts = 0;
};

struct TrustedDevice {
  std::string device_id;
  std::string token_sha256;
  std::string name;
  double created_at = 0;
  double expires_at = 0;
  double last_seen = 0;

  bool expired(double now) const { return now > expires_at; }
  Json to_dict() const;
  Json to_public_dict() const;
};

// Why the pending code stopped being usable.
enum class CodeEnd {
  used,     // a successful verification
  expired,  // its time ran out
  burnt,    // its last attempt was a wrong code
  reset,    // reset() discarded it
};

// The exact bytes of devices.json for a list of devices.
std::string serialize_devices(const std::vector<TrustedDevice>& devices);

class PairingManager {
 public:
  // Keeps devices.json in `data_dir`, an existing folder, and loads it (or
  // takes over session.json) at once.
  explicit PairingManager(std::filesystem::path data_dir, WallClock clock = system_wall_clock);
  virtual ~PairingManager() = default;

  PairingCode generate_code();
  // `client_address` is counted against the failed-confirmation budget
  // (empty: overall only). While the budget is spent, verification fails
  // without looking at the code and counts no attempt.
  std::optional<std::string> verify_code(const std::string& submitted_code,
                                         const std::string& device_name = "Unknown Device",
                                         const std::string& client_address = "");
  // Seconds left of the failed-confirmation budget's pause that holds now
  // for `client_address`, if one does: while it holds, verify_code fails
  // unseen.
  std::optional<double> pause_left_s(const std::string& client_address);
  bool validate_token(const std::string& token);
  bool revoke_device(const std::string& device_id);
  int revoke_all();
  void reset();

  // A copy of the pending code, if any.
  std::optional<PairingCode> pending_code();
  // Discards the pending code when its time has run out, as a verification
  // would; false when there is none or it is still valid.
  bool expire_code();

  std::vector<TrustedDevice> devices();
  bool is_paired();

  // The id of the device the token belongs to, with the same pruning and
  // last_seen update as validate_token.
  std::optional<std::string> device_for_token(const std::string& token);

  bool is_ws_connected();
  void set_ws_connected(bool connected);
  void on_connection_change(std::function<void(bool)> callback);

  // The single-controller slot: checks and claims it in one step. Returns
  // the claim, or nullopt when another controller holds it.
  // `device_id` names the device that holds it (connected_device_name).
  std::optional<std::uint64_t> claim_connection(const std::string& device_id = "");
  // Frees the slot if `claim` still holds it; a newer claim is left alone.
  void release_connection(std::uint64_t claim);
  // The name of the trusted device that holds the slot; none when the slot
  // is free or its device is gone.
  std::optional<std::string> connected_device_name();

  // Told, after the mutex is released and on the removing thread, which
  // devices were removed by revoke_device, or that all were (revoke_all,
  // reset).
  using RemovalListener = std::function<void(const std::vector<std::string>& device_ids, bool all)>;
  void on_devices_removed(RemovalListener callback);

  // Told, after the mutex is released, of every new pending code, of the end
  // of a pending code, and of the start of a pause of the failed-
  // confirmation budget.
  void on_code_generated(std::function<void(const PairingCode&)> callback);
  void on_code_ended(std::function<void(CodeEnd)> callback);
  void on_pairing_paused(std::function<void(const PairingPause&)> callback);

 protected:
  // Deletes devices.json during reset(); throws std::filesystem::filesystem_error
  // when the file is there but cannot be deleted. Overridden by tests only.
  virtual void _remove_devices_file(const std::filesystem::path& path);

 private:
  // All of these run with _mutex held by the calling operation.
  std::optional<std::string> _verify_locked(const std::string& submitted_code,
                                            const std::string& device_name, double now,
                                            std::optional<CodeEnd>& ended);
  void _load_devices();
  void _keep_bad_copy(const std::string& bytes);
  void _migrate_legacy_session();
  bool _save_devices();
  void _prune(double now);
  void _delete_devices_file();
  static void _notify_connection(const std::vector<std::function<void(bool)>>& listeners,
                                 bool connected);
  static void _notify_removed(const std::vector<RemovalListener>& listeners,
                              const std::vector<std::string>& device_ids, bool all);

  std::filesystem::path _data_dir;
  WallClock _clock;
  std::mutex _mutex;
  std::optional<PairingCode> _pending;
  std::vector<TrustedDevice> _devices;
  bool _ws_connected = false;
  std::vector<std::function<void(bool)>> _listeners;
  std::vector<RemovalListener> _removal_listeners;
  std::vector<std::function<void(const PairingCode&)>> _code_listeners;
  std::vector<std::function<void(CodeEnd)>> _code_end_listeners;
  std::vector<std::function<void(const PairingPause&)>> _pause_listeners;
  ConfirmationBudget _budget;
  std::uint64_t _last_claim = 0;
  std::uint64_t _current_claim = 0;
  std::string _connected_device_id;
};

}  // namespace corvane::pairing
