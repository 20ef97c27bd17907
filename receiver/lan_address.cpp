#include "receiver/lan_address.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "receiver/log.hpp"

namespace asio = boost::asio;

namespace corvane::lan {
namespace {

constexpr const char* LOOPBACK_FALLBACK = "127.0.0.1";

std::optional<std::array<int, 4>> octets(const std::string& ipv4) {
  std::array<int, 4> o{};
  char rest = 0;
  if (std::sscanf(ipv4.c_str(), "%d.%d.%d.%d%c", &o[0], &o[1], &o[2], &o[3], &rest) != 4) {
    return std::nullopt;
  }
  for (int v : o) {
    if (v < 0 || v > 255) return std::nullopt;
  }
  return o;
}

bool is_link_local(const std::string& ipv4) {
  auto o = octets(ipv4);
  return o && (*o)[0] == 169 && (*o)[1] == 254;
}

bool reachable(const platform::NetworkAdapter& adapter) {
  return adapter.up && adapter.physical && is_private_or_link_local(adapter.ipv4);
}

// The address the system would send from towards the internet. Connecting a
// UDP socket sends nothing; it only makes the system pick the outgoing route
// and with it the local address.
std::optional<std::string> route_address() {
  try {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::v4());
    socket.connect({asio::ip::make_address_v4("8.8.8.8"), 80});
    std::string ip = socket.local_endpoint().address().to_string();
    boost::system::error_code ignored;
    socket.close(ignored);
    return ip;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool is_private_or_link_local(const std::string& ipv4) {
  auto o = octets(ipv4);
  if (!o) return false;
  const int a = (*o)[0];
  const int b = (*o)[1];
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
         (a == 169 && b == 254);
}

std::vector<std::string> choose_lan_ips(const std::optional<std::string>& route_ip,
                                        const std::vector<platform::NetworkAdapter>& adapters) {
  std::vector<const platform::NetworkAdapter*> candidates;
  for (const auto& adapter : adapters) {
    if (reachable(adapter)) candidates.push_back(&adapter);
  }
  // Private ranges before link-local ones (a link-local address means the
  // adapter got no address from the network), Ethernet and Wi-Fi before other
  // kinds; otherwise the system's order.
  auto rank = [](const platform::NetworkAdapter* a) {
    return std::pair{is_link_local(a->ipv4) ? 1 : 0,
                     a->kind == platform::AdapterKind::other ? 1 : 0};
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const auto* a, const auto* b) { return rank(a) < rank(b); });

  std::vector<std::string> ips;
  auto add = [&ips](const std::string& ip) {
    if (std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
  };
  if (route_ip) {
    for (const auto* c : candidates) {
      if (c->ipv4 == *route_ip) add(*route_ip);
    }
  }
  for (const auto* c : candidates) add(c->ipv4);
  if (ips.empty() && route_ip) ips.push_back(*route_ip);
  return ips;
}

std::vector<std::string> get_lan_ips() {
  std::vector<std::string> ips = choose_lan_ips(route_address(), platform::network_adapters());
  if (ips.empty()) {
    log::get("receiver.utils")->warn("Could not detect LAN IP, falling back to 127.0.0.1");
    ips.emplace_back(LOOPBACK_FALLBACK);
  }
  return ips;
}

std::string get_lan_ip() { return get_lan_ips().front(); }

AdvertisedAddresses advertised_addresses(const std::string& host,
                                         const std::vector<std::string>& lan_ips) {
  const bool every_interface = host.empty() || host == "0.0.0.0" || host == "::";
  if (every_interface && !lan_ips.empty()) return {lan_ips, true};
  if (std::find(lan_ips.begin(), lan_ips.end(), host) != lan_ips.end()) return {{host}, true};
  return {{host.empty() ? std::string(LOOPBACK_FALLBACK) : host}, false};
}

std::string http_url(const std::string& address, const std::string& port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + address + "]" : address) + ":" + port + "/";
}

}  // namespace corvane::lan
