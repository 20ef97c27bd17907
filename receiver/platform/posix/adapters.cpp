// Adapters from getifaddrs; what kind of link each is comes from sysfs: a
// physical adapter has a device behind it (virtual ones such as bridges,
// veth pairs, tun devices and WireGuard have none), a wireless one has a
// "wireless" or "phy80211" entry.
#include "receiver/platform/adapters.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>

namespace corvane::platform {
namespace {

constexpr int ARPHRD_ETHER_TYPE = 1;  // /sys/class/net/*/type of Ethernet-framed links

int link_type(const std::filesystem::path& dir) {
  std::ifstream in(dir / "type");
  int type = -1;
  in >> type;
  return type;
}

}  // namespace

std::vector<NetworkAdapter> network_adapters() {
  std::vector<NetworkAdapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* addr = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) == nullptr) continue;

    NetworkAdapter adapter;
    adapter.name = it->ifa_name;
    adapter.ipv4 = text;
    adapter.up = (it->ifa_flags & IFF_UP) != 0 && (it->ifa_flags & IFF_RUNNING) != 0;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path("/sys/class/net") / adapter.name;
    const bool loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    const bool has_device = std::filesystem::exists(dir / "device", ec);
    adapter.physical = !loopback && has_device && link_type(dir) == ARPHRD_ETHER_TYPE;
    if (std::filesystem::exists(dir / "wireless", ec) ||
        std::filesystem::exists(dir / "phy80211", ec)) {
      adapter.kind = AdapterKind::wifi;
    } else if (adapter.physical) {
      adapter.kind = AdapterKind::ethernet;
    }
    adapters.push_back(std::move(adapter));
  }
  ::freeifaddrs(list);
  return adapters;
}

}  // namespace corvane::platform
