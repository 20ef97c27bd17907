#pragma once
// Pairing: the pending code, bearer tokens, the trusted devices and the
// single-controller slot behind one lock, with listeners told of changes
// after it is released. Each job lives in a class of its own; this is the
// face the rest of the receiver sees.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/pairing/bad_file_quarantine.hpp"
#include "receiver/pairing/confirmation_budget.hpp"
#include "receiver/pairing/connection_slot.hpp"
#include "receiver/pairing/device_store.hpp"
#include "receiver/pairing/legacy_session.hpp"
#include "receiver/pairing/listeners.hpp"
#include "receiver/pairing/pending_code.hpp"
#include "receiver/pairing/secrets.hpp"
#include "receiver/pairing/trusted_device.hpp"

namespace corvane::pairing {

inline constexpr double TOKEN_EXPIRY_S = 2592000;

// Wall-clock seconds since the Unix epoch.
using WallClock = std::function<double()>;
double system_wall_clock();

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
  using RemovalListeners = Listeners<const std::vector<std::string>&, bool>;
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
  // Both run with _mutex held by verify_code.
  std::string _trust_new_device(const std::string& device_name, double now);
  static void _log_pause(const PairingPause& paused);

  std::filesystem::path _data_dir;
  WallClock _clock;
  std::mutex _mutex;
  PendingCode _code;
  DeviceStore _store;
  ConnectionSlot _slot;
  ConfirmationBudget _budget;
  Listeners<bool> _connection_listeners;
  RemovalListeners _removal_listeners;
  Listeners<const PairingCode&> _code_listeners;
  Listeners<CodeEnd> _code_end_listeners;
  Listeners<const PairingPause&> _pause_listeners;
};

}  // namespace corvane::pairing
