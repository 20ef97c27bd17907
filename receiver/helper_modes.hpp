#pragma once
// The program's runs for the optional system helper: the service
// (--service), the helper it starts in the user's session (--input-helper),
// and the installer's registration of the service (--install-service,
// --remove-service). Each run does only that and ends.
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// nullopt when the arguments (after argv[0]) ask for none of them;
// otherwise the run's exit status.
std::optional<int> run_helper_modes(const std::vector<std::string>& args);

}  // namespace corvane
