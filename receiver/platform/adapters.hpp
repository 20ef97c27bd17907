#pragma once
// The machine's network adapters with their IPv4 addresses, as the LAN
// address choice needs them: what kind of link each is, whether it is up,
// and whether it is a physical adapter rather than a virtual switch, a
// tunnel or a VPN.
#include <string>
#include <vector>

namespace corvane::platform {

enum class AdapterKind { ethernet, wifi, other };

struct NetworkAdapter {
  std::string name;  // the system's name for the adapter ("eth0", "Wi-Fi")
  std::string ipv4;  // dotted quad
  AdapterKind kind = AdapterKind::other;
  bool up = false;
  bool physical = false;  // false for loopback, virtual switches, tunnels and VPNs
};

// One entry per IPv4 address of every adapter, in the system's order. Never
// throws: an empty list when the adapters cannot be read.
std::vector<NetworkAdapter> network_adapters();

}  // namespace corvane::platform
