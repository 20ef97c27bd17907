// Stopping the real receiver with SIGTERM or SIGINT while a controller is
// connected: every session is closed and torn down before the process ends
// with status 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Where each of `lines` is found in `log`, each after the one before;
// npos from the first one missing on.
std::vector<std::size_t> positions_in_order(const std::string& log,
                                            const std::vector<std::string>& lines) {
  std::vector<std::size_t> found;
  std::size_t from = 0;
  for (const auto& line : lines) {
    from = from == std::string::npos ? from : log.find(line, from);
    found.push_back(from);
  }
  return found;
}

class Shutdown : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver_.stderr_text();
  }

  std::unique_ptr<WsClient> open_controller() {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(receiver_.port(), "/ws/control?token=" + pair_device(http_)));
    return ws;
  }

  // The signal, then the exit status (-1 when the process is still running).
  int stop_with(int signal_number) {
    receiver_.send_signal(signal_number);
    auto status = receiver_.wait_exit(15s);
    if (!status) receiver_.kill();
    return status.value_or(-1);
  }

  ReceiverProcess receiver_;
  HttpClient http_{receiver_.port()};
};

// Nothing to tear down: the process ends at once, not after a drain that
// runs to its limit (2 s). The bound here is far above the few milliseconds
// it takes, and far below the limit.
TEST_F(Shutdown, AnIdleReceiverEndsPromptly) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_with(SIGTERM), 0);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << "idle exit on SIGTERM took " << took.count() << " ms\n";
  EXPECT_LT(took, 1000ms);
}

class ShutdownBySignal : public Shutdown, public ::testing::WithParamInterface<int> {};

// A controller streaming the desktop under a monitor lock, with movement
// pending: the teardown runs in full while the managers exist.
TEST_P(ShutdownBySignal, TearsDownAStreamingControllerAndExitsCleanly) {
  auto ws = open_controller();
  ws->send_json({{"t", "monitor_lock"}, {"lock", true}, {"index", 0}});
  EXPECT_EQ(ws->read_json().value_or(Json()).value("t", ""), "monitor_lock_ack");
  ws->send_json({{"t", "rd_start"}, {"fps", 30}, {"w", 200}, {"h", 200}});
  EXPECT_EQ(ws->read_json().value_or(Json()).value("t", ""), "rd_config");
  for (int i = 0; i < 20; ++i) ws->send_json({{"t", "move"}, {"dx", 40}, {"dy", 7}});

  // The phone keeps reading (frames go by), so it answers the close frame.
  std::thread phone([&] {
    while (ws->read_text(10s)) {
    }
  });
  std::this_thread::sleep_for(100ms);
  int status = stop_with(GetParam());
  phone.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(ws->close_code(), 1001);
  std::string log = receiver_.stderr_text();
  auto at = positions_in_order(
      log, {"Shutting down", "Desktop streamer stopped", "Session telemetry: ", "Server stopped"});
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << "line " << i;
  // One teardown, not a second one when the session's frame is destroyed.
  EXPECT_EQ(log.find("Session telemetry: ", at[2] + 1), std::string::npos);
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("ERROR")));
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownBySignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// A phone that never reads does not answer the close frame: it is cut off
// after the grace time and torn down all the same.
TEST_F(Shutdown, CutsOffAControllerThatDoesNotAnswer) {
  auto ws = open_controller();
  ws->send_json({{"t", "hello"}});
  ASSERT_TRUE(receiver_.wait_for_log("WebSocket client connected"));
  EXPECT_EQ(stop_with(SIGTERM), 0);
  auto at = positions_in_order(receiver_.stderr_text(),
                               {"Shutting down", "Session telemetry: ", "Server stopped"});
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << "line " << i;
}

}  // namespace
}  // namespace corvane::testing
