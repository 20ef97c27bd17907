// Who holds the one control slot: a session that sends nothing is ended
// after the silence limit (whatever the socket's pings say), one that keeps
// sending is not, and a paired phone may take the slot over.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Runs a real receiver for each test, pairs phones over HTTP to get tokens, and opens control
// sockets with those tokens to see who is admitted, refused or cut off. The outcome is read from
// refusal statuses, close codes and reasons, and the receiver's log. A socket returned by open()
// has already exchanged a hello, so later reads see only what the test itself provokes. The time
// limits are waited out in real time, so the tests last seconds.
class ControlSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver_ = std::make_unique<ReceiverProcess>();
    http_ = std::make_unique<HttpClient>(receiver_->port());
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  std::string pair(const std::string& name) {
    auto code = http_->get("/api/pair").json().at("code").get<std::string>();
    auto reply = http_->post_json("/api/pair/confirm", {{"code", code}, {"device_name", name}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().at("token").get<std::string>();
  }

  std::unique_ptr<WsClient> open(const std::string& target) {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(receiver_->port(), target)) << ws->refused_status();
    // Reading the reply here waits until the session is running. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    ws->send_json({{"t", "hello"}});
    EXPECT_TRUE(ws->read_json());
    return ws;
  }

  // Declared before http_, so it is destroyed after the client that uses its port.
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(ControlSlotTest, SilentSessionIsEndedAfterTheLimitAndTheSlotIsFree) {
  std::string token = pair("Pocket");
  // Taken before connecting, so the measured time includes pairing the socket and the hello. The
  // silence starts later, which can only lengthen it.
  auto started = std::chrono::steady_clock::now();
  auto ws = open("/ws/control?token=" + token);
  // The client library answers the receiver's keep-alive pings meanwhile.
  EXPECT_FALSE(ws->read_text(15s));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ws->closed());
  EXPECT_EQ(ws->close_code(), 4003);
  EXPECT_EQ(ws->close_reason(), "silent");
  // The limit is 10 s; half a second below it allows for timer coarseness, two seconds above it
  // for a slow machine.
  EXPECT_GE(took, 9500ms);
  EXPECT_LE(took, 12s);
  EXPECT_TRUE(receiver_->wait_for_log("nothing received for 10 s"));
  EXPECT_TRUE(receiver_->wait_for_log("Session telemetry: "));
  WsClient next;
  // No take_over here, so admission shows that the silent session really gave up the slot.
  EXPECT_TRUE(next.connect(receiver_->port(), "/ws/control?token=" + token));
}

TEST_F(ControlSlotTest, SessionThatOnlySendsMovesIsNotCut) {
  auto ws = open("/ws/control?token=" + pair("Old app"));
  // Eight gaps of 1.5 s make 12 s, past the 10 s limit, while no single gap comes near it.
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(1500ms);
    ws->send_json({{"t", "move"}, {"dx", 1}, {"dy", 0}});
  }
  // 12 s in: still open, and still answering.
  ws->send_json({{"t", "ping"}, {"ts", 1}});
  // The first reply read must be the pong, so this also relies on moves being unanswered.
  auto pong = ws->read_json();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->at("t"), "pong");
  EXPECT_FALSE(ws->closed());
}

TEST_F(ControlSlotTest, PairedPhoneTakesOverAndTheFirstIsToldWhy) {
  std::string first_token = pair("First phone");
  std::string second_token = pair("Second phone");
  auto first = open("/ws/control?token=" + first_token);

  WsClient refused;
  // A valid token alone does not displace the session that holds the slot.
  EXPECT_FALSE(refused.connect(receiver_->port(), "/ws/control?token=" + second_token));
  EXPECT_EQ(refused.refused_status(), 403);
  // Taking over needs a paired phone.
  WsClient stranger;
  EXPECT_FALSE(stranger.connect(receiver_->port(), "/ws/control?token=nope&take_over=1"));
  EXPECT_EQ(stranger.refused_status(), 403);
  first->send_json({{"t", "ping"}, {"ts", 2}});
  ASSERT_TRUE(first->read_json()) << "the first session is undisturbed";

  auto second = open("/ws/control?token=" + second_token + "&take_over=1");
  // The newcomer has had its hello answered by now, so the old session must end without any action
  // of its own.
  EXPECT_FALSE(first->read_text(3s));
  ASSERT_TRUE(first->closed());
  EXPECT_EQ(first->close_code(), 4002);
  EXPECT_EQ(first->close_reason(), "Another phone took over");
  EXPECT_TRUE(receiver_->wait_for_log("Control taken over by 'Second phone' from 'First phone'"));
  second->send_json({{"t", "ping"}, {"ts", 3}});
  auto pong = second->read_json();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->at("ts"), 3);

  // With the slot free, take_over is an ordinary admission.
  second->close();
  ASSERT_TRUE(receiver_->wait_for_log("WebSocket client disconnected"));
  std::this_thread::sleep_for(200ms);
  auto again = open("/ws/control?token=" + first_token + "&take_over=1");
  EXPECT_FALSE(again->closed());
}

}  // namespace
}  // namespace corvane::testing
