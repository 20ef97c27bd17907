#pragma once

#include "receiver/config.hpp"

namespace corvane {

// The headless run with the settings read at start-up: creates the
// instances, sets up logging, prints the banner and serves HTTP on the main
// thread. Returns the exit status.
int run_headless(const config::Settings& settings);

}  // namespace corvane
