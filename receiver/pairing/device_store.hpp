#pragma once
// The trusted devices in memory and in devices.json: loading (with the
// take-over of session.json), saving after every change, pruning.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "receiver/pairing/trusted_device.hpp"

namespace corvane::pairing {

inline constexpr const char* DEVICES_FILE = "devices.json";

// Not thread-safe: its owner holds the lock.
class DeviceStore {
 public:
  // Deletes devices.json; throws std::filesystem::filesystem_error when it
  // cannot.
  using FileRemover = std::function<void(const std::filesystem::path&)>;

  DeviceStore(std::filesystem::path data_dir, FileRemover remove_file);

  // Loads devices.json, or takes over session.json when there is none.
  // Devices expired at `now` are left out; a file that did not load whole is
  // kept as devices.json.bad first.
  void load(double now);

  const std::vector<TrustedDevice>& list() const { return _devices; }
  // The device whose token has this digest (compared in constant time).
  TrustedDevice* find_by_token_digest(const std::string& digest);
  std::optional<std::string> name_of(const std::string& device_id) const;

  // Each of these saves when it changed the list.
  void add(TrustedDevice device);
  // The number of devices removed.
  std::size_t remove(const std::string& device_id);
  std::size_t prune(double now);
  void clear();

  // Empties the list and deletes devices.json; when the file cannot be
  // deleted an empty list is written in its place.
  void clear_and_delete_file();

  // Writes devices.json; false (logged) when it could not.
  bool save();

 private:
  std::filesystem::path _data_dir;
  FileRemover _remove_file;
  std::vector<TrustedDevice> _devices;
};

}  // namespace corvane::pairing
