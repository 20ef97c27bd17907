#include "receiver/firewall/rules.hpp"

namespace corvane::firewall {
namespace {

constexpr std::int64_t MAX_PORT = 65535;

const std::vector<std::string> RULE_COMMAND = {"advfirewall", "firewall"};

std::vector<std::string> rule_command(const char* verb, const std::string& name) {
  std::vector<std::string> args = RULE_COMMAND;
  args.push_back(verb);
  args.push_back("rule");
  args.push_back("name=" + name);
  return args;
}

std::vector<std::string> rule_names() { return {FIREWALL_TCP_RULE_NAME, FIREWALL_UDP_RULE_NAME}; }

}  // namespace

std::optional<std::string> firewall_setup_problem(const FirewallSetup& setup) {
  if (setup.program.empty()) return "the program's path is unknown";
  for (auto [what, port] :
       {std::pair{"port", setup.port}, std::pair{"discovery port", setup.discovery_port}}) {
    if (port < 1 || port > MAX_PORT) {
      return std::string("the ") + what + " " + std::to_string(port) +
             " is not a port number (1 to 65535)";
    }
  }
  return std::nullopt;
}

std::vector<FirewallRule> firewall_rules(const FirewallSetup& setup) {
  return {{FIREWALL_TCP_RULE_NAME, "TCP", setup.port},
          {FIREWALL_UDP_RULE_NAME, "UDP", setup.discovery_port}};
}

std::vector<NetshCommand> allow_commands(const FirewallSetup& setup) {
  std::vector<NetshCommand> commands = remove_commands();
  const std::string profiles = setup.include_public ? "private,domain,public" : "private,domain";
  for (const FirewallRule& rule : firewall_rules(setup)) {
    std::vector<std::string> args = rule_command("add", rule.name);
    args.insert(args.end(), {"dir=in", "action=allow", "program=" + setup.program, "enable=yes",
                             "protocol=" + rule.protocol, "localport=" + std::to_string(rule.port),
                             "remoteip=localsubnet", "profile=" + profiles});
    commands.push_back({std::move(args), true});
  }
  return commands;
}

std::vector<NetshCommand> remove_commands() {
  std::vector<NetshCommand> commands;
  for (const std::string& name : rule_names())
    commands.push_back({rule_command("delete", name), false});
  return commands;
}

std::vector<NetshCommand> show_commands() {
  std::vector<NetshCommand> commands;
  for (const std::string& name : rule_names())
    commands.push_back({rule_command("show", name), true});
  return commands;
}

}  // namespace corvane::firewall
