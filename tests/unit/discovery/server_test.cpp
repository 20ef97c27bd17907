// The discovery responder over real UDP on loopback.
#include "receiver/discovery/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "receiver/config.hpp"
#include "receiver/json.hpp"
#include "receiver/lan_address.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/net.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/udp_phone.hpp"

namespace corvane::discovery {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t HTTP_PORT = 8765;

// How many sockets of this machine are bound to the UDP port.
int sockets_bound_to(int port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // header
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() >= 5 && local.substr(local.size() - 5) == wanted) ++count;
  }
  return count;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

using Phone = testing::UdpPhone;
using testing::free_udp_port;

std::string expected_reply() {
  return build_reply(platform::host_name(), lan::get_lan_ip(), HTTP_PORT);
}

// The responder's records from DEBUG up; nothing reaches standard error.
class Silenced {
 public:
  Silenced() { log::setup_logging(std::make_shared<spdlog::sinks::null_sink_mt>()); }
  ~Silenced() { log::setup_logging(); }
};
class LogCapture : Silenced, public testing::LogCapture {
 public:
  LogCapture() : testing::LogCapture("receiver.discovery", spdlog::level::debug) {}
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wait_bound()); }

  bool wait_bound() {
    return eventually([&] { return sockets_bound_to(port) == 1; });
  }

  // Whether the responder answers a fresh phone (the listener is alive).
  bool answers() {
    Phone phone;
    phone.send(port, std::string(REQUEST));
    return phone.receive() == expected_reply();
  }

  // Sends `datagram` from one phone, then a request from another. The
  // listener handles datagrams in order, so once the second phone has its
  // reply the first one's datagram has been handled: its reply, if any, is
  // already waiting.
  std::optional<std::string> reply_to(const std::string& datagram) {
    Phone phone;
    phone.send(port, datagram);
    EXPECT_TRUE(answers());
    return phone.receive(0ms);
  }

  LogCapture logs;
  int port = free_udp_port();
  std::unique_ptr<DiscoveryServer> server = started(port);

  static std::unique_ptr<DiscoveryServer> started(int port) {
    auto s = std::make_unique<DiscoveryServer>(DiscoveryConfig{port, HTTP_PORT});
    s->start();
    return s;
  }
};

struct MatchCase {
  const char* label;
  std::string datagram;
  bool answered;
  friend void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }
};

class DiscoveryMatch : public DiscoveryTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(DiscoveryMatch, AnswersOnlyTheRequestAfterTrimmingAsciiWhitespace) {
  const MatchCase& c = GetParam();
  std::optional<std::string> reply = reply_to(c.datagram);
  if (c.answered) {
    EXPECT_EQ(reply, expected_reply());
  } else {
    EXPECT_EQ(reply, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DiscoveryMatch,
    ::testing::Values(MatchCase{"Exact", "DISCOVER_CORVANE", true},
                      MatchCase{"LineFeed", "DISCOVER_CORVANE\n", true},
                      MatchCase{"SurroundingSpaces", "  DISCOVER_CORVANE  ", true},
                      MatchCase{"EveryAsciiWhitespace", "\t\n\v\f\r DISCOVER_CORVANE \r\n\t\v\f",
                                true},
                      MatchCase{"LowerCase", "discover_corvane", false},
                      MatchCase{"ExtraCharacter", "DISCOVER_CORVANE!", false},
                      MatchCase{"Prefix", "XDISCOVER_CORVANE", false},
                      MatchCase{"InnerBlank", "DISCOVER CORVANE", false},
                      MatchCase{"TrailingNul", std::string("DISCOVER_CORVANE\0", 17), false},
                      MatchCase{"NoBreakSpace",
                                "\xC2\xA0"
                                "DISCOVER_CORVANE",
                                false},
                      MatchCase{"Truncated", "DISCOVER_CORVAN", false},
                      MatchCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.label; });

TEST_F(DiscoveryTest, ReplyReachesTheSourcePortInTheSpacedAsciiForm) {
  Phone phone;
  ASSERT_NE(phone.port(), port);
  phone.send(port, "DISCOVER_CORVANE\n");
  std::optional<std::string> reply = phone.receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "{\"name\": \"" + platform::host_name() + "\", \"ip\": \"" + lan::get_lan_ip() +
                        "\", \"port\": 8765, \"version\": \"0.2.46\", " + "\"app\": \"Corvane\"}");
  // Logged just after the reply went out.
  std::string sent =
      "debug|Discovery response sent to ('127.0.0.1', " + std::to_string(phone.port()) + ")";
  EXPECT_TRUE(eventually([&] { return logs.text().find(sent) != std::string::npos; }))
      << logs.text();
}

TEST(DiscoveryReply, EscapesEveryNonAsciiCharacter) {
  EXPECT_EQ(build_reply("B\xC3\xBCro \"PC\" \xF0\x9F\x98\x80", "192.168.1.20", 9000),
            R"({"name": "B\u00fcro \"PC\" \ud83d\ude00", "ip": "192.168.1.20", )"
            R"("port": 9000, "version": "0.2.46", "app": "Corvane"})");
}

TEST_F(DiscoveryTest, OversizedDatagramIsDroppedAndTheListenerGoesOn) {
  std::string padded = std::string(REQUEST) + std::string(MAX_DATAGRAM_SIZE, ' ');
  EXPECT_EQ(reply_to(padded), std::nullopt);
  EXPECT_TRUE(server->running());
  EXPECT_TRUE(answers());
}

TEST_F(DiscoveryTest, ReplyToAClosedPortDoesNotEndTheListener) {
  for (int i = 0; i < 3; ++i) {
    Phone gone;
    gone.send(port, std::string(REQUEST));
    gone.close();  // the reply meets a closed port: ICMP port unreachable
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(answers());
  EXPECT_TRUE(server->running());
  EXPECT_THAT(logs.text(), Not(HasSubstr("error|")));
}

TEST_F(DiscoveryTest, FastTogglingLeavesExactlyOneListenerThatStillAnswers) {
  for (int i = 0; i < 5; ++i) {
    server->set_enabled(false);
    server->set_enabled(true);
  }
  ASSERT_TRUE(wait_bound());
  // Well past the receive timeout: every old listener has ended by now, and
  // its end must not have stopped the new one.
  std::this_thread::sleep_for(RECEIVE_TIMEOUT + 300ms);
  EXPECT_EQ(sockets_bound_to(port), 1);
  EXPECT_TRUE(server->running());
  EXPECT_TRUE(answers());
}

TEST_F(DiscoveryTest, SecondStartWhileRunningDoesNothing) {
  logs.clear();
  server->start();
  EXPECT_EQ(logs.text(), "");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sockets_bound_to(port), 1);
}

TEST_F(DiscoveryTest, StopReleasesThePortAtOnceAndLogsEveryTime) {
  logs.clear();
  server->stop();
  EXPECT_TRUE(eventually([&] { return sockets_bound_to(port) == 0; }, 500ms));
  EXPECT_FALSE(server->running());
  server->stop();
  EXPECT_EQ(logs.text(), "info|Discovery server stopped\ninfo|Discovery server stopped\n");
}

TEST_F(DiscoveryTest, EnabledFlagStartsAndStopsOnlyOnAChange) {
  logs.clear();
  server->set_enabled(true);
  EXPECT_EQ(logs.text(), "");
  server->set_enabled(false);
  EXPECT_FALSE(server->enabled());
  ASSERT_TRUE(eventually([&] { return sockets_bound_to(port) == 0; }));
  server->set_enabled(false);
  server->start();  // disabled: nothing starts
  EXPECT_EQ(logs.text(), "info|Discovery server stopped\n");
  server->set_enabled(true);
  EXPECT_THAT(logs.text(),
              HasSubstr("info|Discovery server started on UDP port " + std::to_string(port)));
  ASSERT_TRUE(wait_bound());
  EXPECT_TRUE(answers());
}

TEST(DiscoveryStart, BindFailureLogsOnceAndAToggleRetries) {
  LogCapture logs;
  int port = free_udp_port();
  // A socket without SO_REUSEADDR holds the port.
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

  DiscoveryServer server(DiscoveryConfig{port, HTTP_PORT});
  server.start();
  ASSERT_TRUE(eventually([&] { return !server.running(); }));
  EXPECT_TRUE(server.enabled());
  EXPECT_THAT(logs.text(), HasSubstr("error|Discovery server failed to start: [Errno 98] "));

  ::close(holder);
  server.set_enabled(false);
  server.set_enabled(true);
  ASSERT_TRUE(eventually([&] { return sockets_bound_to(port) == 1; }));
  Phone phone;
  phone.send(port, std::string(REQUEST));
  EXPECT_EQ(phone.receive(), expected_reply());
}

TEST(DiscoveryStart, PortOutOfRangeFailsToStart) {
  LogCapture logs;
  DiscoveryServer server(DiscoveryConfig{70000, HTTP_PORT});
  server.start();
  ASSERT_TRUE(eventually([&] { return !server.running(); }));
  EXPECT_THAT(logs.text(),
              HasSubstr("error|Discovery server failed to start: bind(): port must be"));
}

}  // namespace
}  // namespace corvane::discovery
