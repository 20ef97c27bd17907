#pragma once
// The desktop shell of tray mode on an X11 desktop (see platform/shell.hpp):
// a StatusNotifierItem, or an XEmbed icon where no panel shows one, and the
// status window as a plain Xlib window.
#include <memory>

#include "receiver/platform/shell.hpp"

namespace corvane::platform::x11 {

// Opens a display connection for the GUI thread; PlatformError when it
// cannot.
std::unique_ptr<Shell> make_x11_shell();

}  // namespace corvane::platform::x11
