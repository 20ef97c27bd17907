#include "receiver/platform/dpi_awareness.hpp"

namespace corvane::platform {

// The virtual and X11 desktops are in physical pixels.
DpiAwareness dpi_awareness() { return {}; }

}  // namespace corvane::platform
