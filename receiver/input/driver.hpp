#pragma once
// Input driver selection.
#include <memory>

#include "receiver/input/base.hpp"

namespace corvane::platform {
class Platform;
}

namespace corvane::input {

// A new driver on every call: the direct SendInputDriver on the platform's
// injection entry points. Throws std::runtime_error "Only Windows is
// supported" when the platform has no desktop to drive, and
// std::runtime_error when the direct driver cannot be created.
std::unique_ptr<InputDriver> get_driver(platform::Platform& platform);

}  // namespace corvane::input
