#pragma once
// The X11 desktop as the platform the process drives.
#include <memory>

#include "receiver/platform/platform.hpp"

namespace corvane::platform::x11 {

// Opens the display that DISPLAY names at once, so that a missing or
// unreachable display stops start-up with a PlatformError that says which.
// CORVANE_X11_NO_SENDINPUT=1 in `env` keeps the direct driver from binding,
// which leaves the fallback driver on libxdo. HOME and XDG_CONFIG_HOME in
// `env` place the user's XDG directories, where uploads go.
std::unique_ptr<Platform> make_x11_platform(const EnvLookup& env);

}  // namespace corvane::platform::x11
