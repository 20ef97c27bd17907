/*
 * Turns the one session of an older installation into a trusted device with a new id and the
 * digest of its token, then hands it to the caller's function to be stored. DeviceStore::load
 * calls it only when there is no devices.json.
 */
#include "receiver/pairing/legacy_session.hpp"

#include <exception>
#include <system_error>

#include "receiver/pairing/pairing_log.hpp"
#include "receiver/pairing/secrets.hpp"
#include "receiver/pairing/stored_fields.hpp"
#include "receiver/sha256.hpp"
#include "receiver/stored_json.hpp"

namespace fs = std::filesystem;

namespace corvane::pairing {
namespace {

constexpr const char* LEGACY_DEVICE_NAME = "Legacy Device";

}  // namespace

void migrate_legacy_session(const fs::path& data_dir, double now,
                            const std::function<bool(TrustedDevice)>& adopt) {
  const fs::path path = data_dir / LEGACY_SESSION_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;

  try {
    const Json data = parse_stored_json(read_stored_file(path));
    if (!data.is_object()) throw FormatError("session.json does not hold an object");
    const double expires_at = number_or(data, "expires_at", 0.0);
    // Stays false for an expired session too, so that file is deleted without anything being
    // adopted.
    bool keep_session = false;
    if (now < expires_at) {
      TrustedDevice device;
      device.device_id = new_device_id();
      // A missing token or creation time throws past the removal below, so the file stays where it
      // is.
      device.token_sha256 = sha256_hex(required_string(data, "token"));
      device.name = LEGACY_DEVICE_NAME;
      device.created_at = required_number(data, "created_at");
      device.expires_at = expires_at;
      device.last_seen = 0.0;
      if (adopt(std::move(device))) {
        pairing_logger()->info("Migrated legacy session to devices.json");
      } else {
        keep_session = true;
      }
    }
    // Comes after the save, so that a crash in between cannot lose the device.
    if (!keep_session) fs::remove(path);
  } catch (const std::exception& e) {
    pairing_logger()->warn("Failed to migrate legacy session\n{}", describe_failure(e));
  }
}

}  // namespace corvane::pairing
