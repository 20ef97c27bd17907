#pragma once
// Pairing codes, bearer tokens and the persistent list of trusted devices.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "receiver/json.hpp"

namespace corvane::pairing {

inline constexpr int CODE_LENGTH = 6;
inline constexpr double CODE_EXPIRY_S = 300;
inline constexpr double TOKEN_EXPIRY_S = 2592000;
inline constexpr int MAX_ATTEMPTS = 5;
inline constexpr const char* DEVICES_FILE = "devices.json";
inline constexpr const char* LEGACY_SESSION_FILE = "session.json";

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

// The exact bytes of devices.json for a list of devices.
std::string serialize_devices(const std::vector<TrustedDevice>& devices);

class PairingManager {
 public:
  // Keeps devices.json in `data_dir`, an existing folder, and loads it (or
  // takes over session.json) at once.
  explicit PairingManager(std::filesystem::path data_dir, WallClock clock = system_wall_clock);
  virtual ~PairingManager() = default;

  PairingCode generate_code();
  std::optional<std::string> verify_code(const std::string& submitted_code,
                                         const std::string& device_name = "Unknown Device");
  bool validate_token(const std::string& token);
  bool revoke_device(const std::string& device_id);
  int revoke_all();
  void reset();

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
  std::optional<std::uint64_t> claim_connection();
  // Frees the slot if `claim` still holds it; a newer claim is left alone.
  void release_connection(std::uint64_t claim);

  // Told, after the mutex is released and on the removing thread, which
  // devices were removed by revoke_device, or that all were (revoke_all,
  // reset).
  using RemovalListener = std::function<void(const std::vector<std::string>& device_ids, bool all)>;
  void on_devices_removed(RemovalListener callback);

 protected:
  // Deletes devices.json during reset(); throws std::filesystem::filesystem_error
  // when the file is there but cannot be deleted. Overridden by tests only.
  virtual void _remove_devices_file(const std::filesystem::path& path);

 private:
  // All of these run with _mutex held by the calling operation.
  void _load_devices();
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
  std::uint64_t _last_claim = 0;
  std::uint64_t _current_claim = 0;
};

}  // namespace corvane::pairing
