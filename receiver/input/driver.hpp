#pragma once
// Input driver selection.
#include <memory>

#include "receiver/input/base.hpp"

namespace corvane::input {

// A new driver on every call: the direct SendInputDriver, or, when it cannot
// be created, the FallbackDriver (after a warning naming the failure).
// Throws std::runtime_error "Only Windows is supported" when there is no
// desktop to drive (away from Windows without CORVANE_PLATFORM),
// platform::PlatformError for an unknown CORVANE_PLATFORM, and whatever the
// fallback driver's creation throws when neither driver can be made.
std::unique_ptr<InputDriver> get_driver();

}  // namespace corvane::input
