// Adapters from GetAdaptersAddresses. Whether an adapter is a physical one
// comes from its interface row (GetIfEntry2's HardwareInterface flag), which
// is false for Hyper-V and WSL virtual switches, VPN clients' adapters and
// tunnels alike; tunnel and loopback interface types are never physical.
// Links iphlpapi.
#include "receiver/platform/adapters.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <vector>

#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::platform {
namespace {

constexpr ULONG FIRST_BUFFER_BYTES = 16 * 1024;
constexpr int MAX_TRIES = 4;  // the list may grow between the size query and the call

bool hardware_interface(const IP_ADAPTER_ADDRESSES& adapter) {
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = adapter.Luid;
  if (GetIfEntry2(&row) != NO_ERROR) return false;
  return row.InterfaceAndOperStatusFlags.HardwareInterface != FALSE;
}

AdapterKind kind_of(const IP_ADAPTER_ADDRESSES& adapter) {
  if (adapter.IfType == IF_TYPE_ETHERNET_CSMACD) return AdapterKind::ethernet;
  if (adapter.IfType == IF_TYPE_IEEE80211) return AdapterKind::wifi;
  return AdapterKind::other;
}

}  // namespace

std::vector<NetworkAdapter> network_adapters() {
  std::vector<NetworkAdapter> adapters;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = FIRST_BUFFER_BYTES;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < MAX_TRIES && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return adapters;
  for (auto* it = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); it != nullptr;
       it = it->Next) {
    const bool tunnel_or_loopback = it->IfType == IF_TYPE_TUNNEL ||
                                    it->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
                                    it->IfType == IF_TYPE_PPP || it->TunnelType != TUNNEL_TYPE_NONE;
    const bool physical = !tunnel_or_loopback && hardware_interface(*it);
    for (auto* unicast = it->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* addr = unicast->Address.lpSockaddr;
      if (addr == nullptr || addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
      if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) continue;
      NetworkAdapter adapter;
      adapter.name =
          it->FriendlyName != nullptr ? win32::to_utf8(std::wstring(it->FriendlyName)) : "";
      adapter.ipv4 = text;
      adapter.kind = kind_of(*it);
      adapter.up = it->OperStatus == IfOperStatusUp;
      adapter.physical = physical;
      adapters.push_back(std::move(adapter));
    }
  }
  return adapters;
}

}  // namespace corvane::platform
