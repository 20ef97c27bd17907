#include "receiver/discovery/reply_limiter.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace corvane::discovery;
using namespace std::chrono_literals;

namespace {

class ReplyLimiterTest : public ::testing::Test {
 protected:
  ReplyLimiter limiter{[this] { return now; }};
  std::chrono::steady_clock::time_point now{};

  int allowed(const std::string& source, int requests) {
    int n = 0;
    for (int i = 0; i < requests; ++i) n += limiter.allow(source) ? 1 : 0;
    return n;
  }
};

TEST_F(ReplyLimiterTest, OneSourceGetsItsShareEachSecond) {
  EXPECT_EQ(allowed("192.0.2.1", 50), MAX_REPLIES_PER_SOURCE_PER_S);
  EXPECT_EQ(allowed("192.0.2.2", 1), 1) << "another source has its own share";
  now += 999ms;
  EXPECT_EQ(allowed("192.0.2.1", 1), 0);
  now += 1ms;
  EXPECT_EQ(allowed("192.0.2.1", 50), MAX_REPLIES_PER_SOURCE_PER_S);
}

TEST_F(ReplyLimiterTest, AllSourcesTogetherStopAtTheOverallLimit) {
  int total = 0;
  for (int i = 0; i < 3 * MAX_REPLIES_PER_S; ++i) {
    total += allowed("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), 2);
  }
  EXPECT_EQ(total, MAX_REPLIES_PER_S);
  now += REPLY_WINDOW;
  EXPECT_EQ(allowed("10.9.9.9", 1), 1);
}

}  // namespace
