#pragma once
// Starting a program on the desktop: posix_spawn, never a shell.
#include <string>
#include <vector>

#include "receiver/platform/processes.hpp"

namespace corvane::platform::x11 {

// Starts `program` (an absolute path) with `argv` in a session of its own,
// standard input, output and error on /dev/null, signals at their defaults,
// inheriting the environment and the current directory. The child is
// reaped when it ends and otherwise neither waited for nor tracked.
StartOutcome spawn_detached(const std::string& program, const std::vector<std::string>& argv);

}  // namespace corvane::platform::x11
