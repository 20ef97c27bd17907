#include "receiver/firewall/command.hpp"

#include <iostream>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/processes.hpp"

namespace corvane::firewall {

std::optional<FirewallRequest> firewall_request(const ProgramArguments& args) {
  const bool allow = args.allow_firewall, remove = args.remove_firewall;
  if (!allow && !remove) return std::nullopt;
  FirewallRequest request;
  request.include_public = args.public_networks;
  request.dry_run = args.dry_run;
  request.action = allow && remove ? FirewallRequest::Action::both
                   : allow         ? FirewallRequest::Action::allow
                                   : FirewallRequest::Action::remove;
  return request;
}

int run_firewall_request(const FirewallRequest& request, FirewallSetup setup,
                         const std::string& netsh, const ToolRunner& run, std::ostream& out,
                         std::ostream& err) {
  using Action = FirewallRequest::Action;
  if (request.action == Action::both) {
    err << "Give either --allow-firewall or --remove-firewall, not both\n";
    return 2;
  }
  std::vector<NetshCommand> commands;
  if (request.action == Action::allow) {
    setup.include_public = request.include_public;
    if (auto problem = firewall_setup_problem(setup)) {
      err << "Cannot add the firewall rules: " << *problem << "\n";
      return 2;
    }
    commands = allow_commands(setup);
  } else {
    commands = remove_commands();
  }

  for (const NetshCommand& command : commands) {
    std::vector<std::string> argv{netsh};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    if (request.dry_run) {
      out << platform::windows_command_line(argv) << "\n";
      continue;
    }
    platform::ToolOutcome outcome = run(netsh, command.args);
    if (!outcome.ran) {
      err << "Cannot run " << netsh << ": " << outcome.error << "\n";
      return 2;
    }
    if (outcome.exit_code != 0 && command.must_succeed) {
      err << "netsh failed (status " << outcome.exit_code
          << "): " << platform::windows_command_line(argv) << "\n";
      return 1;
    }
  }
  return 0;
}

std::optional<int> run_firewall_arguments(const ProgramArguments& args,
                                          const config::Settings& settings) {
  std::optional<FirewallRequest> request = firewall_request(args);
  if (!request) return std::nullopt;
  std::string netsh = platform::system_tool_path("netsh.exe");
  if (netsh.empty()) {
    if (!request->dry_run) {
      std::cerr << "Firewall rules are managed on Windows only\n";
      return 2;
    }
    netsh = "netsh.exe";  // what a dry run away from Windows shows
  }
  FirewallSetup setup{platform::executable_path(), settings.PORT.value,
                      settings.DISCOVERY_PORT.value, false};
  return run_firewall_request(*request, setup, netsh, platform::run_system_tool, std::cout,
                              std::cerr);
}

}  // namespace corvane::firewall
