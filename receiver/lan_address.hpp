#pragma once
// The LAN addresses phones can reach this machine at, and the URLs built on them.
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/adapters.hpp"

namespace corvane::lan {

// The addresses a phone on the local network can reach this machine at, best
// first, found anew on every call. The address of the interface that routes
// towards the internet comes first when it is a private-range or link-local
// address of a physical adapter that is up; otherwise such addresses of the
// other adapters (Ethernet and Wi-Fi before others), so that a VPN, a virtual
// switch or a LAN without internet does not hide the adapter a phone is on.
// Only when there is none is it the routing interface's address, or
// "127.0.0.1" (with a warning) when there is no route either.
std::vector<std::string> get_lan_ips();

// The first of get_lan_ips().
std::string get_lan_ip();

// The choice itself, from the routing interface's address (none when there is
// no route) and the adapter list. Empty when there is neither a route nor a
// reachable adapter.
std::vector<std::string> choose_lan_ips(const std::optional<std::string>& route_ip,
                                        const std::vector<platform::NetworkAdapter>& adapters);

// Where phones can reach a receiver that listens on `host` (the HOST
// setting): the LAN addresses when it listens on every interface (empty,
// "0.0.0.0" or "::") or on one of them (then that one alone); otherwise the
// address it listens on, which phones on the network cannot reach.
struct AdvertisedAddresses {
  std::vector<std::string> addresses;  // best first; never empty
  bool reachable_from_lan = true;
};
AdvertisedAddresses advertised_addresses(const std::string& host,
                                         const std::vector<std::string>& lan_ips);

// "http://{address}:{port}/", an IPv6 address in brackets.
std::string http_url(const std::string& address, const std::string& port);

// 10/8, 172.16/12 and 192.168/16, and link-local 169.254/16.
bool is_private_or_link_local(const std::string& ipv4);

}  // namespace corvane::lan
