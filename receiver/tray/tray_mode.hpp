#pragma once
#include "receiver/config.hpp"
#include "receiver/platform/single_instance.hpp"

namespace corvane::tray {

// Tray mode: the HTTP server on a thread of its own, the status window on
// the calling (main) thread, the tray icon's loop on a third. Returns the
// exit status after Quit; 2 when this platform has no desktop shell.
// Quit, SIGINT and SIGTERM, and the end of the user's session all end it
// the same way, in order. A later start's request through `instance` (may
// be null) shows the window. Without `show_window` (a start at sign-in) the
// window waits in the tray until asked for.
int run_with_tray(const config::Settings& settings, platform::InstanceLock* instance = nullptr,
                  bool show_window = true);

}  // namespace corvane::tray
