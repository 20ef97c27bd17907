#pragma once
// Keeping the bytes of a devices.json that did not load completely, before a
// save replaces the file with what was loaded.
#include <filesystem>
#include <string>

namespace corvane::pairing {

inline constexpr const char* BAD_DEVICES_FILE = "devices.json.bad";

// Writes `bytes` to BAD_DEVICES_FILE in `data_dir`; a failure is logged.
void keep_bad_devices_copy(const std::filesystem::path& data_dir, const std::string& bytes);

}  // namespace corvane::pairing
