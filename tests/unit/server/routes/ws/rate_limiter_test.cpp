#include <gtest/gtest.h>

#include <chrono>

#include "receiver/server/routes/ws/rate_limiter.hpp"

using corvane::server::ws::RateLimiter;
using namespace std::chrono_literals;

namespace {

class RateLimiterTest : public testing::Test {
 protected:
  // Sends `count` messages at the current time; returns how many were allowed.
  int send(int count) {
    int allowed = 0;
    for (int i = 0; i < count; ++i) allowed += _limiter.allow() ? 1 : 0;
    return allowed;
  }

  std::chrono::steady_clock::time_point _now{1h};
  RateLimiter _limiter{500, [this] { return _now; }};
};

TEST_F(RateLimiterTest, RefusesThe501stMessageOfAWindow) {
  EXPECT_EQ(send(500), 500);
  _now += 999ms;
  EXPECT_FALSE(_limiter.allow());
}

TEST_F(RateLimiterTest, FirstMessageAfterTheWindowOpensAFixedNewOne) {
  EXPECT_EQ(send(600), 500);
  _now += 1500ms;  // a new window starts here, not on a whole second
  EXPECT_EQ(send(500), 500);
  _now += 999ms;
  EXPECT_EQ(send(1), 0);
  _now += 1ms;
  EXPECT_EQ(send(1), 1);
}

TEST(RateLimiter, HonoursItsLimit) {
  std::chrono::steady_clock::time_point now{};
  RateLimiter limiter(2, [&] { return now; });
  EXPECT_TRUE(limiter.allow());
  EXPECT_TRUE(limiter.allow());
  EXPECT_FALSE(limiter.allow());
}

}  // namespace
