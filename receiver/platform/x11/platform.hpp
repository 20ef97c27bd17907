#pragma once
// What the platform selection away from Windows asks of the X11 platform.

namespace corvane::platform {

// Whether CORVANE_PLATFORM selects the X11 desktop. Throws PlatformError
// for a value this build does not know.
bool x11_selected();

}  // namespace corvane::platform
