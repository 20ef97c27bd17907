#pragma once

namespace corvane {

// The headless run: creates the instances, sets up logging, prints the
// banner and serves HTTP on the main thread. Returns the exit status.
int run_headless();

}  // namespace corvane
