// The control WebSocket against the real receiver on the virtual desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

class ControlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = journal_dir_.path() / "journal.jsonl";
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_JOURNAL"] = journal_.string();
    receiver_ = std::make_unique<ReceiverProcess>(options);
    http_ = std::make_unique<HttpClient>(receiver_->port());
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  // Pairs a new device and returns its token.
  std::string pair(const std::string& name = "Phone") {
    auto code = http_->get("/api/pair").json().at("code").get<std::string>();
    auto reply = http_->post_json("/api/pair/confirm", {{"code", code}, {"device_name", name}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().at("token").get<std::string>();
  }

  std::string device_id_of(const std::string& token, const std::string& name) {
    Json listing = http_->get("/api/devices", bearer(token)).json();
    for (const auto& d : listing.at("devices")) {
      if (d.at("name") == name) return d.at("device_id").get<std::string>();
    }
    return {};
  }

  std::unique_ptr<WsClient> open(const std::string& token) {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(receiver_->port(), "/ws/control?token=" + token))
        << ws->refused_status();
    return ws;
  }

  std::vector<Json> journal_lines() {
    std::vector<Json> lines;
    std::ifstream in(journal_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) lines.push_back(Json::parse(line));
    }
    return lines;
  }

  // The flags of every record of every send_input call, in order.
  std::vector<int> injected_flags() {
    std::vector<int> flags;
    for (const auto& line : journal_lines()) {
      if (line.at("call") != "send_input") continue;
      for (const auto& record : line.at("inputs")) flags.push_back(record.at("flags").get<int>());
    }
    return flags;
  }

  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(poll);
    }
    return true;
  }

  TempDir journal_dir_;
  std::filesystem::path journal_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(ControlSessionTest, RefusesMissingEmptyAndUnknownTokens) {
  pair();
  for (std::string target : {"/ws/control", "/ws/control?token=", "/ws/control?token=nope"}) {
    WsClient ws;
    EXPECT_FALSE(ws.connect(receiver_->port(), target)) << target;
    EXPECT_EQ(ws.refused_status(), 403) << target;
  }
  EXPECT_TRUE(receiver_->wait_for_log("WS rejected: invalid token from 127.0.0.1"));
  EXPECT_THAT(receiver_->stderr_text(), ::testing::Not(HasSubstr("nope")));
}

TEST_F(ControlSessionTest, HelloPingAndErrors) {
  auto ws = open(pair());
  ws->send_json({{"t", "hello"}});
  EXPECT_EQ(ws->read_json()->dump(), R"({"t":"hello","v":"0.1.0"})");
  ws->send_json({{"t", "ping"}});
  EXPECT_EQ(ws->read_json()->dump(), R"({"t":"pong","ts":0})");
  ws->send_json({{"t", "ping"}, {"ts", 123.5}});
  EXPECT_EQ(ws->read_json()->dump(), R"({"t":"pong","ts":123.5})");
  ws->send_text("hello");
  EXPECT_EQ(ws->read_json()->dump(), R"({"t":"error","code":"bad_payload","msg":"Invalid JSON"})");
  ws->send_json({{"t", "fly"}});
  EXPECT_EQ(ws->read_json()->dump(),
            R"({"t":"error","code":"unknown_type","msg":"Unrecognized message type: fly"})");
  ws->send_json(Json{{"t", 5}});
  EXPECT_EQ(ws->read_json()->at("msg"), "Unrecognized message type: 5");
  // Nothing injected for empty combos and texts, and no reply either.
  ws->send_json(Json{{"t", "keycombo"}, {"keys", Json::array()}});
  ws->send_json({{"t", "type"}, {"text", ""}});
  ws->send_json({{"t", "telemetry"}});
  auto telemetry_reply = ws->read_json();
  ASSERT_TRUE(telemetry_reply);
  auto telemetry = *telemetry_reply;
  EXPECT_EQ(telemetry.at("t"), "telemetry");
  // hello, 3 pings... 2 unknown, keycombo, type, telemetry; bad JSON not counted.
  EXPECT_EQ(telemetry.at("total_messages"), 8);
  std::vector<std::string> keys;
  for (const auto& item : telemetry.items()) keys.push_back(item.key());
  EXPECT_THAT(keys,
              ::testing::ElementsAre("t", "duration_s", "total_messages", "total_moves",
                                     "msg_per_sec", "move_per_sec", "out_of_order", "last_seq"));
  EXPECT_TRUE(injected_flags().empty());
}

TEST_F(ControlSessionTest, RateLimitRefusesThe501stMessage) {
  auto ws = open(pair());
  for (int i = 0; i < 501; ++i) ws->send_json({{"t", "ping"}, {"ts", i}});
  int pongs = 0;
  int limited = 0;
  for (int i = 0; i < 501; ++i) {
    auto reply = ws->read_json();
    ASSERT_TRUE(reply);
    if (reply->at("t") == "pong") ++pongs;
    if (reply->value("code", "") == "rate_limited") {
      ++limited;
      EXPECT_EQ(reply->at("msg"), "Too many messages, slow down");
    }
  }
  EXPECT_EQ(pongs, 500);
  EXPECT_EQ(limited, 1);
}

// Replies to a burst leave gathered into few sends; each must still come
// back whole and in the order of the messages, errors included.
TEST_F(ControlSessionTest, RepliesToABurstComeBackWholeAndInOrder) {
  auto ws = open(pair());
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 7) ws->send_text("not json");
    ws->send_json({{"t", "ping"}, {"ts", i}});
  }
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 7) {
      auto error = ws->read_json();
      ASSERT_TRUE(error);
      EXPECT_EQ(error->value("code", ""), "bad_payload") << i;
    }
    auto reply = ws->read_json();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->dump(), Json({{"t", "pong"}, {"ts", i}}).dump());
  }
}

TEST_F(ControlSessionTest, InputReachesTheDriver) {
  auto ws = open(pair());
  ws->send_json({{"t", "click"}, {"btn", "right"}});
  ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "c"}}});
  ws->send_json({{"t", "scroll"}, {"dy", 120}});
  ws->send_json({{"t", "type"}, {"text", "hi"}});
  ws->send_json({{"t", "hello"}});
  ASSERT_TRUE(ws->read_json());  // every message before it was handled
  // right down/up, ctrl+c down down up up, one wheel record, four unicode records
  EXPECT_EQ(injected_flags(), (std::vector<int>{0x0008, 0x0010, 0, 0, 2, 2, 0x0800, 4, 6, 4, 6}));
}

TEST_F(ControlSessionTest, PendingMovementIsInjectedAtDisconnect) {
  auto ws = open(pair());
  ws->send_json({{"t", "move"}, {"dx", 100}, {"dy", 0}, {"seq", 1}});
  ws->close();
  ASSERT_TRUE(receiver_->wait_for_log("Session telemetry: "));
  int moved = 0;
  for (const auto& line : journal_lines()) {
    if (line.at("call") != "send_input") continue;
    for (const auto& record : line.at("inputs")) moved += record.at("dx").get<int>();
  }
  EXPECT_GT(moved, 0);
  EXPECT_TRUE(receiver_->wait_for_log("WebSocket client disconnected: 127.0.0.1"));
}

// A slow, steady finger as the phone sends it: 0.8 px every 16 ms. At every
// injection the pointer has gone no further than the phone sent (within a
// pixel), never steps back, and the stroke ends where it was sent.
TEST_F(ControlSessionTest, SlowSteadyMotionNeverRunsAheadOrSnapsBack) {
  auto ws = open(pair());
  for (int i = 0; i < 90; ++i) {
    ws->send_json({{"t", "move"}, {"dx", 0.8}, {"dy", 0}});
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  ws->close();
  ASSERT_TRUE(receiver_->wait_for_log("Session telemetry: "));
  // The journal's time of each send and the phone's sending times are on
  // different clocks: what was sent by an injection is bounded by the
  // moves sent before the session ended, and counted in whole events here.
  int position = 0;
  std::vector<int> steps;
  for (const auto& line : journal_lines()) {
    if (line.at("call") != "send_input") continue;
    for (const auto& record : line.at("inputs")) {
      int dx = record.at("dx");
      if (dx == 0) continue;
      steps.push_back(dx);
      position += dx;
      EXPECT_LE(position, 72 + 1) << "ahead of everything the phone sent";
    }
  }
  EXPECT_EQ(position, 72);
  // Two events may share a tick when the loop is busy: a step of 2 is fine.
  for (int step : steps) {
    EXPECT_GE(step, 1) << "a step back";
    EXPECT_LE(step, 2) << "a jump";
  }
}

TEST_F(ControlSessionTest, OneControllerAtATime) {
  std::string token = pair();
  auto first = open(token);
  WsClient second;
  EXPECT_FALSE(second.connect(receiver_->port(), "/ws/control?token=" + token));
  EXPECT_EQ(second.refused_status(), 403);
  EXPECT_TRUE(receiver_->wait_for_log("WS rejected: another controller already connected"));
  first->send_json({{"t", "hello"}});
  EXPECT_TRUE(first->read_json());
}

TEST_F(ControlSessionTest, SimultaneousAdmissionsHaveOneWinner) {
  std::string token = pair();
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<WsClient>());
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (auto& c : clients) {
    threads.emplace_back([&, client = c.get()] {
      if (client->connect(receiver_->port(), "/ws/control?token=" + token)) ++admitted;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 1);
}

// Each of these ends the session as the phone's error (1007 for a value of
// the wrong type, 1008 for a binary frame); the slot is free again afterwards.
TEST_F(ControlSessionTest, WrongTypesEndTheSessionAndFreeTheSlot) {
  std::string token = pair();
  std::vector<std::pair<std::function<void(WsClient&)>, int>> failures = {
      {[](WsClient& ws) {
         ws.send_json({{"t", "move"}, {"dx", "left"}});
       },
       1007},
      {[](WsClient& ws) { ws.send_text("[1, 2]"); }, 1007},
      {[](WsClient& ws) { ws.send_binary("\x01\x02"); }, 1008},
      {[](WsClient& ws) {
         ws.send_json({{"t", "keypress"}, {"key", 5}});
       },
       1007},
      {[](WsClient& ws) {
         ws.send_json({{"t", "click"}, {"btn", Json::array()}});
       },
       1007},
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    auto ws = open(token);
    failures[i].first(*ws);
    EXPECT_FALSE(ws->read_text()) << "case " << i;
    EXPECT_TRUE(ws->closed()) << "case " << i;
    EXPECT_EQ(ws->close_code(), failures[i].second) << "case " << i;
  }
  auto again = open(token);
  again->send_json({{"t", "hello"}});
  EXPECT_TRUE(again->read_json());
  ASSERT_TRUE(receiver_->wait_for_log("WebSocket error"));
  ASSERT_TRUE(receiver_->wait_for_log("Session telemetry: "));
  std::string log = receiver_->stderr_text();
  auto error = log.find("WebSocket error");
  ASSERT_NE(error, std::string::npos);
  EXPECT_NE(log.find("Session telemetry: ", error), std::string::npos);
}

TEST_F(ControlSessionTest, RevokingTheDeviceEndsItsSession) {
  std::string token = pair("Phone");
  std::string other = pair("Tablet");
  auto ws = open(token);
  auto reply =
      http_->request("DELETE", "/api/devices/" + device_id_of(token, "Phone"), bearer(other));
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(ws->read_text());
  EXPECT_EQ(ws->close_code(), 4001);
  EXPECT_EQ(ws->close_reason(), "invalid_token");
  // Teardown freed the slot for the remaining device.
  auto next = open(other);
  next->send_json({{"t", "hello"}});
  EXPECT_TRUE(next->read_json());
}

TEST_F(ControlSessionTest, ResetEndsTheSessionAndNoSecondControllerDrives) {
  std::string token = pair();
  auto ws = open(token);
  EXPECT_EQ(http_->request("DELETE", "/api/pair", bearer(token)).status, 200);
  EXPECT_FALSE(ws->read_text());
  EXPECT_EQ(ws->close_code(), 4001);
  std::string fresh = pair("New");
  auto next = open(fresh);
  next->send_json({{"t", "hello"}});
  EXPECT_TRUE(next->read_json());
}

TEST_F(ControlSessionTest, VanishedClientFreesTheSlotAfterKeepAlive) {
  std::string token = pair();
  auto ghost = open(token);  // never reads again: its pongs never come
  ASSERT_TRUE(receiver_->wait_for_log("WebSocket client connected", std::chrono::seconds(5)));
  EXPECT_TRUE(wait_until(
      [&] {
        WsClient probe;
        if (!probe.connect(receiver_->port(), "/ws/control?token=" + token)) return false;
        probe.close();
        return true;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace corvane::testing
