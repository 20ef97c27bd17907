/*
 * Keeps the paired devices as a list in memory and mirrors that list to disk. Loading fills the
 * list once, from the device file or, when there is none, from the older session file; after that,
 * lookups are answered from memory alone. A change to the list is made in memory first and the
 * whole list is then written out, so a failed write leaves memory ahead of the disk until a later
 * save succeeds. Nothing here locks, so the caller must hold its lock through each call and for as
 * long as it uses a pointer returned from a lookup.
 */
#include "receiver/pairing/device_store.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "receiver/pairing/bad_file_quarantine.hpp"
#include "receiver/pairing/legacy_session.hpp"
#include "receiver/pairing/pairing_log.hpp"
#include "receiver/pairing/secrets.hpp"
#include "receiver/pairing/stored_fields.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/sha256.hpp"
#include "receiver/stored_json.hpp"

namespace fs = std::filesystem;

namespace corvane::pairing {
namespace {

constexpr const char* DEFAULT_DEVICE_NAME = "Unknown Device";

}  // namespace

DeviceStore::DeviceStore(fs::path data_dir, FileRemover remove_file)
    : _data_dir(std::move(data_dir)), _remove_file(std::move(remove_file)) {}

// Two levels of failure are kept apart: a FormatError inside one entry skips that entry, while an
// exception outside the entries ends the load with a warning. Both keep a copy of the bytes that
// were read.
void DeviceStore::load(double now) {
  auto logger = pairing_logger();
  const fs::path path = _data_dir / DEVICES_FILE;
  platform::remove_atomic_write_leftovers(path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // The device joins the list before the save, and the save's result goes back to the migration.
    // If the write fails, the device still works for this run while session.json stays on disk for
    // the next start.
    migrate_legacy_session(_data_dir, now, [this](TrustedDevice device) {
      _devices.push_back(std::move(device));
      return save();
    });
    return;
  }

  bool plain_token_read = false;
  bool any_skipped = false;
  // Declared outside the try block so that the handler can copy what was read; still empty there
  // means the read itself failed and there is nothing to copy.
  std::optional<std::string> bytes;
  try {
    bytes = read_stored_file(path);
    Json data = parse_stored_json(*bytes);
    // An empty object or an empty string counts as a list without devices, not as a damaged file,
    // so no copy is kept for it.
    const bool empty_string = data.is_string() && data.get_ref<const std::string&>().empty();
    if ((data.is_object() && data.empty()) || empty_string) {
      data = Json::array();
    }
    if (!data.is_array()) throw FormatError("the top-level value is not an array");

    for (std::size_t index = 0; index < data.size(); ++index) {
      const Json& item = data[index];
      try {
        if (!item.is_object()) throw FormatError("not an object");
        // A missing expiry reads as 0, which makes the entry long expired, so it is dropped
        // without being reported as bad.
        const double expires_at = number_or(item, "expires_at", 0.0);
        if (now > expires_at) continue;
        TrustedDevice device;
        device.device_id = required_string(item, "device_id");
        if (item.contains("token_sha256")) {
          device.token_sha256 = required_string(item, "token_sha256");
        } else {
          // Lookups compare digests, so an entry that holds the token itself is converted here and
          // the device stays paired.
          device.token_sha256 = sha256_hex(required_string(item, "token"));
          plain_token_read = true;
        }
        device.name = string_or(item, "name", DEFAULT_DEVICE_NAME);
        device.created_at = required_number(item, "created_at");
        device.expires_at = expires_at;
        device.last_seen = number_or(item, "last_seen", 0.0);
        // Reached only once every required field has been read, so an entry that throws halfway
        // adds nothing to the list.
        _devices.push_back(std::move(device));
      } catch (const FormatError& e) {
        // One bad entry costs only that device; the others stay paired.
        logger->warn("Skipped entry {} of {} in devices.json: {}", index + 1, data.size(),
                     e.what());
        any_skipped = true;
      }
    }
    logger->info("Loaded {} trusted device(s) from disk", _devices.size());
  } catch (const std::exception& e) {
    logger->warn("Failed to load devices from disk\n{}", describe_failure(e));
    if (bytes) keep_bad_devices_copy(_data_dir, *bytes);
    return;
  }
  // The next save drops the skipped entries, so the original is kept first.
  if (any_skipped) keep_bad_devices_copy(_data_dir, *bytes);

  // A token kept in plain text by an older version leaves the disk at once;
  // only its digest is written back.
  if (plain_token_read) save();
}

// The pointer leads into the vector and is good only until the list next changes. Expiry is not
// checked here; PairingManager::device_for_token prunes first, under the same lock.
TrustedDevice* DeviceStore::find_by_token_digest(const std::string& digest) {
  for (auto& device : _devices) {
    if (equal_in_constant_time(digest, device.token_sha256)) return &device;
  }
  return nullptr;
}

std::optional<std::string> DeviceStore::name_of(const std::string& device_id) const {
  for (const auto& device : _devices) {
    if (device.device_id == device_id) return device.name;
  }
  return std::nullopt;
}

void DeviceStore::add(TrustedDevice device) {
  _devices.push_back(std::move(device));
  save();
}

std::size_t DeviceStore::remove(const std::string& device_id) {
  const auto removed = std::erase_if(
      _devices, [&](const TrustedDevice& device) { return device.device_id == device_id; });
  if (removed != 0) save();
  return removed;
}

// Writes the file only when something was removed, which keeps it cheap enough to run on every
// token check.
std::size_t DeviceStore::prune(double now) {
  const auto removed =
      std::erase_if(_devices, [now](const TrustedDevice& device) { return device.expired(now); });
  if (removed == 0) return 0;
  save();
  pairing_logger()->info("Pruned {} expired device(s)", removed);
  return removed;
}

// Leaves a file with an empty list behind, and because that file exists, the next load does not
// turn to session.json.
void DeviceStore::clear() {
  _devices.clear();
  save();
}

void DeviceStore::clear_and_delete_file() {
  // Memory is emptied before the file is touched, so the devices are gone for this process
  // whatever happens on disk.
  _devices.clear();
  const fs::path path = _data_dir / DEVICES_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  try {
    _remove_file(path);
  } catch (...) {
    // A file left behind would bring the devices back at the next start; an
    // empty list in its place keeps them out.
    try {
      platform::write_file_atomically(path, serialize_devices({}));
    } catch (...) {
    }
  }
}

// Of the callers here, only the session.json migration uses the result; the others carry on with
// the list in memory.
bool DeviceStore::save() {
  try {
    const fs::path path = _data_dir / DEVICES_FILE;
    fs::create_directories(_data_dir);  // again, should it have been deleted meanwhile
    platform::write_file_atomically(path, serialize_devices(_devices));
    pairing_logger()->debug("Saved {} device(s) to {}", _devices.size(),
                            platform::path_to_utf8(path));
    return true;
  } catch (const std::exception& e) {
    pairing_logger()->warn("Failed to save devices to disk\n{}", e.what());
    return false;
  }
}

}  // namespace corvane::pairing
