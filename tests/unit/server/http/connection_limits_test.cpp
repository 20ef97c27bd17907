#include "receiver/server/http/connection_limits.hpp"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>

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
  EXPECT_FALSE(limits->admit(make_address("10.0.0.3")));  // the total is reached
  EXPECT_EQ(limits->open(), 3u);

  held.erase(held.begin());
  EXPECT_EQ(limits->open(), 2u);
  EXPECT_TRUE(limits->admit(make_address("10.0.0.1")));  // freed again at once
  EXPECT_EQ(limits->open(), 2u);
}

}  // namespace
}  // namespace corvane::http
