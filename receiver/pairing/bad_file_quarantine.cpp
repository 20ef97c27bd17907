#include "receiver/pairing/bad_file_quarantine.hpp"

#include <exception>

#include "receiver/pairing/pairing_log.hpp"
#include "receiver/pairing/stored_fields.hpp"
#include "receiver/platform/folders.hpp"

namespace corvane::pairing {

// What was not loaded would be gone with the next save, which writes only
// the devices that were loaded.
void keep_bad_devices_copy(const std::filesystem::path& data_dir, const std::string& bytes) {
  try {
    platform::write_file_atomically(data_dir / BAD_DEVICES_FILE, bytes);
    pairing_logger()->warn("Kept the original devices.json as {}", BAD_DEVICES_FILE);
  } catch (const std::exception& e) {
    pairing_logger()->warn("Failed to keep the original devices.json as {}\n{}", BAD_DEVICES_FILE,
                           describe_failure(e));
  }
}

}  // namespace corvane::pairing
