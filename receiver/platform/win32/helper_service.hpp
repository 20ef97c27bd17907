#pragma once
// The helper service's registration, as the receiver reads it.
#include <optional>
#include <string>

namespace corvane::platform {

// The program the helper service is registered with (the first element of
// its command line); nullopt when no helper service is installed.
std::optional<std::wstring> registered_helper_program();

}  // namespace corvane::platform
