#pragma once
// Taking over the single session of session.json, which older versions kept
// instead of a list of devices.
#include <filesystem>
#include <functional>

#include "receiver/pairing/trusted_device.hpp"

namespace corvane::pairing {

inline constexpr const char* LEGACY_SESSION_FILE = "session.json";

// Hands a still valid session in `data_dir` to `adopt` as a device, which
// stores it and returns whether it was saved. The file is deleted unless the
// save failed: it is then the only record of that device, and the take-over
// runs again at the next start. Failures are logged.
void migrate_legacy_session(const std::filesystem::path& data_dir, double now,
                            const std::function<bool(TrustedDevice)>& adopt);

}  // namespace corvane::pairing
