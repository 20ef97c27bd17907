#pragma once
// Input driver selection.
#include <memory>

#include "receiver/input/input_driver.hpp"

namespace corvane::platform {
class Platform;
}

namespace corvane::input {

// A new driver on every call: the direct SendInputDriver on the platform's
// injection entry points, or, when it cannot be created, the FallbackDriver on
// the platform's input library (after a warning naming the failure). Throws
// std::runtime_error "Only Windows is supported" when the platform has no
// desktop to drive, and whatever the fallback driver's creation throws when
// neither driver can be made.
std::unique_ptr<InputDriver> get_driver(platform::Platform& platform);

}  // namespace corvane::input
