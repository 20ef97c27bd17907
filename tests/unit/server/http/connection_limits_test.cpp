#include "receiver/server/http/connection_limits.hpp"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::http {
namespace {

using boost::asio::ip::make_address;

TEST(ConnectionLimits, EachLimitHoldsUntilAPlaceIsFreed) {
  auto limits = std::make_shared<ConnectionLimits>(3, 2);
  std::list<ConnectionLimits::Slot> held;
  held.push_back(*limits->admit(make_address("10.0.0.1")));
  // The IPv4 address mapped into IPv6 is the same client.
  held.push_back(*limits->admit(make_address("::ffff:10.0.0.1")));
  EXPECT_FALSE(limits->admit(make_address("10.0.0.1")));
  held.push_back(*limits->admit(make_address("10.0.0.2")));
  // The total is reached, and no connection can be closed to make room.
  EXPECT_FALSE(limits->admit(make_address("10.0.0.3")));
  EXPECT_EQ(limits->open(), 3u);

  held.erase(held.begin());
  EXPECT_EQ(limits->open(), 2u);
  EXPECT_TRUE(limits->admit(make_address("10.0.0.1")));  // freed again at once
  EXPECT_EQ(limits->open(), 2u);
}

// A full table: the newcomer takes the place of the oldest connection that
// never sent a request, then of the oldest idle one; busy ones stay.
TEST(ConnectionLimits, AFullTableMakesRoomByClosingTheOldestWaitingConnection) {
  auto limits = std::make_shared<ConnectionLimits>(4, 4);
  std::vector<std::string> closed;
  std::list<ConnectionLimits::Slot> held;
  for (const char* name : {"busy", "idle", "fresh-1", "fresh-2"}) {
    held.push_back(*limits->admit(make_address("10.0.0.1")));
    held.back().on_evict([&closed, name] { closed.push_back(name); });
  }
  auto it = held.begin();
  it->busy();
  (++it)->busy();
  it->waiting();  // answered, now idle on keep-alive

  std::vector<ConnectionLimits::Slot> newcomers;
  for (int i = 0; i < 3; ++i) {
    auto slot = limits->admit(make_address("10.0.0.2"));
    ASSERT_TRUE(slot) << i;
    newcomers.push_back(std::move(*slot));
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"fresh-1", "fresh-2", "idle"}));
  EXPECT_EQ(limits->open(), 4u);
  EXPECT_EQ(limits->evicted(), 3u);
  // Only the busy one and the newcomers (not yet told how to close) are left.
  EXPECT_FALSE(limits->admit(make_address("10.0.0.3")));

  // An evicted slot's end frees nothing twice; its client may come back.
  held.erase(std::next(held.begin()), held.end());
  EXPECT_EQ(limits->open(), 4u);
  held.clear();
  EXPECT_EQ(limits->open(), 3u);
  EXPECT_TRUE(limits->admit(make_address("10.0.0.1")));
}

}  // namespace
}  // namespace corvane::http
