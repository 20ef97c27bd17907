#include "receiver/server/http/access_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class AccessLogTest : public ::testing::Test {
 protected:
  AccessLog access_log{[this](const std::string& line) { lines.push_back(line); },
                       [this] { return now; }};
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point now{1000s};

  void refuse(const std::string& client, int times) {
    for (int i = 0; i < times; ++i) access_log.log(client, "GET", "/api/devices", 11, 401, 0.1);
  }
  std::size_t lines_with(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(AccessLogTest, LongTargetsAreCutWithAMarkerNeverInsideACharacter) {
  struct Case {
    std::string target;
    std::string logged;
  };
  const std::string e_acute = "\xc3\xa9";
  const std::vector<Case> cases = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(16000, 'a'), std::string(200, 'a') + "...[15800 more bytes]"},
      {std::string(199, 'a') + e_acute + "b", std::string(199, 'a') + "...[3 more bytes]"},
  };
  for (const auto& c : cases) {
    lines.clear();
    access_log.log("10.0.0.1:5000", "GET", c.target, 11, 200, 0.5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "10.0.0.1:5000 - \"GET " + c.logged + " HTTP/1.1\" 200 0.5ms");
  }
}

// One address's refusals: a few lines, then one summary per window; other
// addresses and successful requests are logged as before.
TEST_F(AccessLogTest, RepeatedRefusalsFromOneAddressBecomeASummary) {
  refuse("10.0.0.1:5000", 5000);
  EXPECT_EQ(lines.size(), REFUSALS_LOGGED_PER_WINDOW);
  EXPECT_TRUE(access_log.collapsed("10.0.0.1"));
  EXPECT_FALSE(access_log.collapsed("10.0.0.2"));

  refuse("10.0.0.2:6000", 1);  // another client, another port of the first
  access_log.log("10.0.0.1:5001", "GET", "/api/status", 11, 200, 0.1);
  access_log.log("10.0.0.1:5002", "GET", "/api/boom", 11, 500, 0.1);
  EXPECT_EQ(lines.size(), REFUSALS_LOGGED_PER_WINDOW + 3);

  now += REFUSAL_WINDOW;
  refuse("[::1]:7000", 1);  // any request tells of windows that have ended
  EXPECT_EQ(lines_with("10.0.0.1 - 4990 more refused request(s) within 60s"), 1u);
  EXPECT_FALSE(access_log.collapsed("10.0.0.1"));
  refuse("10.0.0.1:5003", 1);
  EXPECT_EQ(lines.back(), "10.0.0.1:5003 - \"GET /api/devices HTTP/1.1\" 401 0.1ms");

  // A client that keeps on gets one summary per window.
  refuse("10.0.0.1:5004", 100);
  now += REFUSAL_WINDOW;
  refuse("10.0.0.1:5005", 100);
  EXPECT_EQ(lines_with("10.0.0.1 - 91 more refused"), 1u);
  EXPECT_EQ(lines_with("\"GET /api/devices HTTP/1.1\" 401"), 3 * REFUSALS_LOGGED_PER_WINDOW + 2);
}

TEST_F(AccessLogTest, ManyAddressesShareOneTallyBeyondTheTrackedNumber) {
  for (std::size_t i = 0; i < MAX_TRACKED_ADDRESSES + 500; ++i) {
    refuse("fd00::" + std::to_string(i) + ":1", 3);
  }
  const std::size_t logged = lines.size();
  EXPECT_LE(logged, MAX_TRACKED_ADDRESSES * 3 + REFUSALS_LOGGED_PER_WINDOW);
  now += REFUSAL_WINDOW;
  refuse("10.0.0.9:1", 1);
  EXPECT_EQ(lines_with("other addresses - "), 1u);
}

}  // namespace
}  // namespace corvane::http
