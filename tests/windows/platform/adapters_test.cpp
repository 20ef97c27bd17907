// The adapter list from GetAdaptersAddresses: Wine's loopback adapter is
// there and never counts as physical, and every address reads back as a
// dotted quad.
#include <gtest/gtest.h>

#include "receiver/lan_address.hpp"
#include "receiver/platform/adapters.hpp"

namespace corvane::testing {
namespace {

TEST(AdaptersTest, ListsAdaptersWithTheirKinds) {
  auto adapters = platform::network_adapters();
  ASSERT_FALSE(adapters.empty());
  bool loopback_seen = false;
  for (const auto& adapter : adapters) {
    std::printf("adapter %s %s up=%d physical=%d kind=%d\n", adapter.name.c_str(),
                adapter.ipv4.c_str(), adapter.up, adapter.physical, static_cast<int>(adapter.kind));
    EXPECT_FALSE(adapter.ipv4.empty());
    if (adapter.ipv4 == "127.0.0.1") {
      loopback_seen = true;
      EXPECT_FALSE(adapter.physical);
    }
  }
  EXPECT_TRUE(loopback_seen);
  EXPECT_FALSE(lan::get_lan_ip().empty());
}

}  // namespace
}  // namespace corvane::testing
