#pragma once
// The status window's hint when phones seem to be kept out by the firewall:
// no phone has connected for a while since the receiver started listening,
// and the program's inbound rules are missing. GUI-free.
#include <string>

#include "receiver/firewall/command.hpp"

namespace corvane::firewall {

// How long the receiver listens without any phone before the hint shows.
inline constexpr double FIREWALL_HINT_AFTER_S = 120.0;

enum class FirewallRulesState { present, missing, unknown };

struct FirewallHintInput {
  double seconds_listening = 0;  // since the server started listening
  bool phone_connected = false;  // any phone since then (pairing or control session)
  FirewallRulesState rules = FirewallRulesState::unknown;
  std::string program;  // the receiver's executable, for the command to fix it
};

// The hint text, or empty when there is nothing to say: a phone has
// connected, it is too early, or the rules are there or cannot be known
// (away from Windows).
std::string firewall_hint(const FirewallHintInput& input);

// Asks netsh (at `netsh`, through `run`) whether both rules exist: unknown
// when netsh cannot be run.
FirewallRulesState firewall_rules_state(const std::string& netsh, const ToolRunner& run);

}  // namespace corvane::firewall
