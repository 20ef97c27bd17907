#pragma once
// The process's environment variables as UTF-8 text (read through the wide
// calls on Windows, where the narrow ones give the ANSI code page).
#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

// The value of the variable `name` (ASCII); nullopt when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Looks an environment variable up; nullopt when it is absent. Code that
// reads settings takes one, so that tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

}  // namespace corvane::platform
