#pragma once
#include "receiver/config.hpp"

namespace corvane::tray {

// Tray mode: the HTTP server on a thread of its own, the status window on
// the calling (main) thread, the tray icon's loop on a third. Returns the
// exit status after Quit; 2 when this platform has no desktop shell.
int run_with_tray(const config::Settings& settings);

}  // namespace corvane::tray
