#pragma once
// What every launch away from Windows shares, whether it starts the program
// (start_detached) or only records it (the virtual platform): the check that
// the program file exists, and the argument vector it is given.
#include <functional>
#include <string>
#include <vector>

#include "receiver/platform/processes.hpp"

namespace corvane::platform::posix {

using LaunchStep = std::function<StartOutcome(const std::vector<std::string>& argv)>;

// Hands `step` the argument vector `program` followed by `args` when
// `program` names a regular file; otherwise not_found ("No such file:
// PROGRAM") and `step` is not called.
StartOutcome launch_program_file(const std::string& program, const std::vector<std::string>& args,
                                 const LaunchStep& step);

}  // namespace corvane::platform::posix
