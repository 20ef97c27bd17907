// The LAN address choice over adapter layouts a receiver meets on real PCs.
#include "receiver/lan_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::lan {
namespace {

using platform::AdapterKind;
using platform::NetworkAdapter;

NetworkAdapter physical(std::string name, std::string ip, AdapterKind kind, bool up = true) {
  return {std::move(name), std::move(ip), kind, up, true};
}
NetworkAdapter virtual_adapter(std::string name, std::string ip) {
  return {std::move(name), std::move(ip), AdapterKind::other, true, false};
}

struct Layout {
  const char* name;
  std::optional<std::string> route_ip;
  std::vector<NetworkAdapter> adapters;
  std::vector<std::string> expected;
};

class LanAddressChoice : public ::testing::TestWithParam<Layout> {};

TEST_P(LanAddressChoice, PicksAnAddressAPhoneCanReach) {
  const Layout& layout = GetParam();
  EXPECT_EQ(choose_lan_ips(layout.route_ip, layout.adapters), layout.expected);
}

const NetworkAdapter LOOPBACK{"lo", "127.0.0.1", AdapterKind::other, true, false};

INSTANTIATE_TEST_SUITE_P(
    Layouts, LanAddressChoice,
    ::testing::Values(Layout{"PlainWifi",
                             "192.168.1.20",
                             {LOOPBACK, physical("wlan0", "192.168.1.20", AdapterKind::wifi)},
                             {"192.168.1.20"}},
                      Layout{"VpnUp",
                             "10.8.0.6",
                             {LOOPBACK, virtual_adapter("tun0", "10.8.0.6"),
                              physical("wlan0", "192.168.1.20", AdapterKind::wifi)},
                             {"192.168.1.20"}},
                      Layout{"HyperVSwitchRoutes",
                             "172.24.160.1",
                             {virtual_adapter("vEthernet (Default Switch)", "172.24.160.1"),
                              physical("Ethernet", "192.168.0.12", AdapterKind::ethernet)},
                             {"192.168.0.12"}},
                      Layout{"WslAdapterBesideWifi",
                             "192.168.1.20",
                             {virtual_adapter("vEthernet (WSL)", "172.29.64.1"),
                              physical("Wi-Fi", "192.168.1.20", AdapterKind::wifi)},
                             {"192.168.1.20"}},
                      Layout{"WifiAndEthernetRouteFirst",
                             "192.168.1.20",
                             {physical("Ethernet", "10.0.0.5", AdapterKind::ethernet),
                              physical("Wi-Fi", "192.168.1.20", AdapterKind::wifi)},
                             {"192.168.1.20", "10.0.0.5"}},
                      Layout{
                          "OfflineLan",
                          std::nullopt,
                          {LOOPBACK, physical("Ethernet", "192.168.50.2", AdapterKind::ethernet)},
                          {"192.168.50.2"}},
                      Layout{"EthernetBeforeOtherKinds",
                             std::nullopt,
                             {physical("usb0", "192.168.42.10", AdapterKind::other),
                              physical("Ethernet", "192.168.0.12", AdapterKind::ethernet)},
                             {"192.168.0.12", "192.168.42.10"}},
                      Layout{"PrivateBeforeLinkLocal",
                             std::nullopt,
                             {physical("Ethernet 2", "169.254.10.3", AdapterKind::ethernet),
                              physical("Wi-Fi", "192.168.1.20", AdapterKind::wifi)},
                             {"192.168.1.20", "169.254.10.3"}},
                      Layout{"AdapterDownIsSkipped",
                             "10.8.0.6",
                             {virtual_adapter("tun0", "10.8.0.6"),
                              physical("Wi-Fi", "192.168.1.20", AdapterKind::wifi, false)},
                             {"10.8.0.6"}},
                      Layout{"PublicAddressKeptWhenNothingElse",
                             "203.0.113.7",
                             {physical("Ethernet", "203.0.113.7", AdapterKind::ethernet)},
                             {"203.0.113.7"}},
                      Layout{"NoRouteNoAdapter", std::nullopt, {LOOPBACK}, {}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(PrivateRanges, Boundaries) {
  for (const char* ip :
       {"10.0.0.1", "172.16.0.1", "172.31.255.254", "192.168.0.1", "169.254.1.1"}) {
    EXPECT_TRUE(is_private_or_link_local(ip)) << ip;
  }
  for (const char* ip : {"172.15.0.1", "172.32.0.1", "192.169.0.1", "8.8.8.8", "127.0.0.1",
                         "192.168.1", "192.168.1.300", "192.168.1.1x"}) {
    EXPECT_FALSE(is_private_or_link_local(ip)) << ip;
  }
}

TEST(LanAddress, AlwaysAnswers) {
  std::vector<std::string> ips = get_lan_ips();
  ASSERT_FALSE(ips.empty());
  EXPECT_EQ(get_lan_ip(), ips.front());
}

TEST(AdvertisedAddresses, TheLanOnesOnlyWhenTheReceiverListensThere) {
  const std::vector<std::string> lan = {"192.168.1.20", "10.0.0.5"};
  struct Case {
    std::string host;
    std::vector<std::string> addresses;
    bool reachable;
  };
  for (const Case& c : std::vector<Case>{
           {"0.0.0.0", lan, true},
           {"", lan, true},
           {"::", lan, true},
           {"10.0.0.5", {"10.0.0.5"}, true},
           {"127.0.0.1", {"127.0.0.1"}, false},
           {"::1", {"::1"}, false},
           {"172.20.0.9", {"172.20.0.9"}, false},  // another adapter's address
           {"localhost", {"localhost"}, false},
       }) {
    AdvertisedAddresses where = advertised_addresses(c.host, lan);
    EXPECT_EQ(where.addresses, c.addresses) << c.host;
    EXPECT_EQ(where.reachable_from_lan, c.reachable) << c.host;
  }
  EXPECT_EQ(http_url("192.168.1.20", "8765"), "http://192.168.1.20:8765/");
  EXPECT_EQ(http_url("::1", "8765"), "http://[::1]:8765/");
}

}  // namespace
}  // namespace corvane::lan
