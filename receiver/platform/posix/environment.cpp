#include "receiver/platform/environment.hpp"

#include <cstdlib>

namespace corvane::platform {

std::optional<std::string> environment_variable(const char* name) {
  // The receiver never changes its environment, so reading it is safe.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace corvane::platform
