#pragma once
// The inbound firewall rules that let phones on the local network reach the
// receiver, as the argument vectors of the system's netsh tool: the HTTP and
// WebSocket port over TCP and the discovery port over UDP, for this program
// only, from the local subnet only, on private and domain networks (and on
// public ones when asked). Pure: nothing here runs a program.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::firewall {

// The rules are found again by these names when they are replaced or removed.
inline constexpr const char* FIREWALL_TCP_RULE_NAME = "Corvane (phones, TCP)";
inline constexpr const char* FIREWALL_UDP_RULE_NAME = "Corvane (discovery, UDP)";

struct FirewallSetup {
  std::string program;  // the receiver's executable, as Windows names it
  std::int64_t port = 0;
  std::int64_t discovery_port = 0;
  bool include_public = false;
};

struct FirewallRule {
  std::string name;
  std::string protocol;  // "TCP" or "UDP"
  std::int64_t port = 0;
};

// One run of netsh: its arguments after the program name, and whether a
// failure ends the whole step (deleting a rule that is not there fails, and
// that is fine).
struct NetshCommand {
  std::vector<std::string> args;
  bool must_succeed = true;
};

// Why the setup cannot give rules (a port outside 1..65535, no program
// path), or nullopt when it can.
std::optional<std::string> firewall_setup_problem(const FirewallSetup& setup);

std::vector<FirewallRule> firewall_rules(const FirewallSetup& setup);

// Deletes any earlier rules of these names (so that running it again leaves
// one of each), then adds each rule. Call only for a setup without a problem.
std::vector<NetshCommand> allow_commands(const FirewallSetup& setup);

// Deletes the rules by name, whatever ports they were made for.
std::vector<NetshCommand> remove_commands();

// One "show rule" per rule: netsh ends with status 0 when the rule exists.
std::vector<NetshCommand> show_commands();

}  // namespace corvane::firewall
