// Floods of idle connections against the real receiver with a lowered
// descriptor limit: the receiver keeps answering new clients, closes the
// connections beyond its limits at once, and pauses accepting (one log line)
// when the descriptors run out instead of spinning.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/raw_socket.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// GET /api/status on a new connection from `source`; the status code, 0
// when nothing came within the timeout.
int status_from(const std::string& source, int port, std::chrono::milliseconds timeout = 5s) {
  RawSocket socket(source, port);
  socket.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return raw_status(socket.read_until("\r\n\r\n", timeout));
}

std::vector<RawSocket> open_idle(const std::string& source, int port, int count) {
  std::vector<RawSocket> sockets;
  sockets.reserve(count);
  for (int i = 0; i < count; ++i) sockets.emplace_back(source, port);
  return sockets;
}

class ConnectionLimitsTest : public ::testing::Test {
 protected:
  void start(unsigned long open_files) {
    ProcessOptions options;
    options.rlimits[RLIMIT_NOFILE] = open_files;
    receiver = std::make_unique<ReceiverProcess>(options);
  }
  void TearDown() override {
    if (HasFailure() && receiver) std::cerr << "receiver log:\n" << receiver->stderr_text();
  }
  std::unique_ptr<ReceiverProcess> receiver;
};

TEST_F(ConnectionLimitsTest, OneClientsIdleFloodIsCutAndOthersAreStillServed) {
  start(256);
  std::vector<RawSocket> flood = open_idle("127.0.0.1", receiver->port(), 600);
  EXPECT_EQ(status_from("127.0.0.2", receiver->port()), 200);
  ASSERT_TRUE(receiver->wait_for_log("Connection limit reached"));
  // The connections beyond the per-client limit were closed, not held.
  std::size_t closed = 0;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (closed < 600 - 64 && std::chrono::steady_clock::now() < deadline) {
    closed = 0;
    for (auto& socket : flood) closed += socket.closed_by_peer(0ms) ? 1 : 0;
    if (closed < 600 - 64) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(closed, 600u - 64u);
  const std::string log = receiver->stderr_text();
  EXPECT_EQ(count_of(log, "Connection limit reached"), 1u);
  EXPECT_EQ(count_of(log, "Accept failed"), 0u);
}

// Three machines fill the whole table with connections that never send a
// byte: each new phone still gets in at once, taking the place of the oldest
// silent connection, and a silent connection is closed after its deadline
// for the first byte.
TEST_F(ConnectionLimitsTest, SilentConnectionsFromAFewMachinesLockNoPhoneOut) {
  start(1024);
  std::vector<RawSocket> flood;
  for (const char* source : {"127.0.0.11", "127.0.0.12", "127.0.0.13"}) {
    for (auto& socket : open_idle(source, receiver->port(), 64)) flood.push_back(std::move(socket));
  }
  // The connections are in the table once one more from them is refused.
  RawSocket probe("127.0.0.11", receiver->port());
  ASSERT_TRUE(probe.closed_by_peer(2s));
  for (int phone = 0; phone < 30; ++phone) {
    EXPECT_EQ(status_from("127.0.0.2" + std::to_string(phone % 10), receiver->port(), 2s), 200)
        << "phone " << phone;
  }
  ASSERT_TRUE(receiver->wait_for_log("Connection table full"));
  EXPECT_EQ(count_of(receiver->stderr_text(), "Connection table full"), 1u);

  // Silence ends at the first-byte deadline (5 s).
  RawSocket silent("127.0.0.5", receiver->port());
  RawSocket talking("127.0.0.5", receiver->port());
  talking.send("GET /api/sta");
  EXPECT_FALSE(silent.closed_by_peer(3s));
  EXPECT_TRUE(silent.closed_by_peer(5s));
  EXPECT_FALSE(talking.closed_by_peer(0ms)) << "a connection that began a request was cut";
}

TEST_F(ConnectionLimitsTest, OutOfDescriptorsPausesAcceptingWithOneLineAndRecovers) {
  // Fewer descriptors than the connection limits allow: accepting fails.
  start(48);
  std::vector<RawSocket> first = open_idle("127.0.0.1", receiver->port(), 40);
  std::vector<RawSocket> second = open_idle("127.0.0.3", receiver->port(), 40);
  ASSERT_TRUE(receiver->wait_for_log("Accept failed"));
  std::this_thread::sleep_for(1s);  // a spinning loop would log thousands of lines by now
  EXPECT_EQ(count_of(receiver->stderr_text(), "Accept failed"), 1u);
  EXPECT_TRUE(receiver->running());

  first.clear();
  second.clear();
  EXPECT_EQ(status_from("127.0.0.2", receiver->port()), 200);
  EXPECT_TRUE(receiver->wait_for_log("Accepting connections again"));
}

}  // namespace
}  // namespace corvane::testing
