#pragma once
// Pairing codes, bearer tokens and the persistent list of trusted devices.
#include <filesystem>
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
  // Loads devices.json (or takes over session.json) at once. Throws when the
  // data directory cannot be created.
  explicit PairingManager(WallClock clock = system_wall_clock);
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

  bool is_ws_connected();
  void set_ws_connected(bool connected);
  void on_connection_change(std::function<void(bool)> callback);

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

  WallClock _clock;
  std::mutex _mutex;
  std::optional<PairingCode> _pending;
  std::vector<TrustedDevice> _devices;
  bool _ws_connected = false;
  std::vector<std::function<void(bool)>> _listeners;
};

}  // namespace corvane::pairing
