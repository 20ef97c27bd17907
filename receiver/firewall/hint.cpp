#include "receiver/firewall/hint.hpp"

namespace corvane::firewall {

std::string firewall_hint(const FirewallHintInput& input) {
  if (input.phone_connected || input.seconds_listening < FIREWALL_HINT_AFTER_S ||
      input.rules != FirewallRulesState::missing) {
    return {};
  }
  std::string hint =
      "No phone has connected yet. Windows Firewall may be blocking phones on this "
      "network. To allow them, run the Corvane installer again with \"Allow phones on "
      "this network to connect\" ticked";
  if (!input.program.empty()) {
    hint += ", or run this as an administrator: \"" + input.program + "\" --allow-firewall";
  }
  hint += ". On a network marked Public, tick \"Also on public networks\" (or add --public).";
  return hint;
}

FirewallRulesState firewall_rules_state(const std::string& netsh, const ToolRunner& run) {
  if (netsh.empty()) return FirewallRulesState::unknown;
  for (const NetshCommand& command : show_commands()) {
    platform::ToolOutcome outcome = run(netsh, command.args);
    if (!outcome.ran) return FirewallRulesState::unknown;
    if (outcome.exit_code != 0) return FirewallRulesState::missing;
  }
  return FirewallRulesState::present;
}

}  // namespace corvane::firewall
