#pragma once
// The firewall step as a run of the program: the installer starts
// `corvane.exe --allow-firewall [--public]` elevated, and the uninstaller
// `corvane.exe --remove-firewall`; `--dry-run` prints the exact netsh
// command lines instead of running them. Such a run does nothing else and
// ends.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "receiver/config.hpp"
#include "receiver/firewall/rules.hpp"
#include "receiver/platform/system_tools.hpp"
#include "receiver/program_arguments.hpp"

namespace corvane::firewall {

struct FirewallRequest {
  enum class Action { allow, remove, both };  // both: a usage error
  Action action = Action::allow;
  bool include_public = false;
  bool dry_run = false;
};

// The request among the program's arguments, or nullopt when neither
// "--allow-firewall" nor "--remove-firewall" is there.
std::optional<FirewallRequest> firewall_request(const ProgramArguments& args);

using ToolRunner = std::function<platform::ToolOutcome(const std::string& program,
                                                       const std::vector<std::string>& args)>;

// Carries the request out with netsh at `netsh` (printing each command line
// to `out` instead when it is a dry run) and returns the exit status: 0 done,
// 1 a rule could not be added (what netsh reported goes to `err`), 2 a usage
// error, ports that are not port numbers, or no netsh to run.
int run_firewall_request(const FirewallRequest& request, FirewallSetup setup,
                         const std::string& netsh, const ToolRunner& run, std::ostream& out,
                         std::ostream& err);

// The program's entry for the firewall step: nullopt when the arguments ask
// for none; otherwise the request is carried out for this executable and the
// settings' ports with the system's netsh (standard output and error), and
// its exit status returned.
std::optional<int> run_firewall_arguments(const ProgramArguments& args,
                                          const config::Settings& settings);

}  // namespace corvane::firewall
