// The phone is told when Windows stops letting input reach the program in
// front, and when that ends: the real receiver on the virtual desktop, whose
// foreground a file plays, over a loopback WebSocket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <thread>

#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string ELEVATED_LOG =
    "Input blocked: Windows does not let Corvane control 'Task Manager', which runs as "
    "administrator";

class BlockedInputTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  void start(bool helper) {
    foreground_ = dir_.path() / "foreground";
    journal_ = dir_.path() / "journal.jsonl";
    play("ok");
    receiver_.reset();
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_FOREGROUND"] = foreground_.string();
    options.env["CORVANE_VIRTUAL_JOURNAL"] = journal_.string();
    if (helper) options.env["CORVANE_VIRTUAL_HELPER"] = "1";
    receiver_ = std::make_unique<ReceiverProcess>(options);
    http_ = std::make_unique<HttpClient>(receiver_->port());
  }
  // The journal's calls, as "send_input" or "helper_input <op>".
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      Json record = Json::parse(line);
      std::string call = record.at("call");
      if (call == "helper_input") call += " " + record.at("message").at("op").get<std::string>();
      out.push_back(call);
    }
    return out;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  void play(const std::string& line) { std::ofstream(foreground_) << line << "\n"; }

  std::unique_ptr<WsClient> open() {
    auto code = http_->get("/api/pair").json().at("code").get<std::string>();
    auto reply = http_->post_json("/api/pair/confirm", {{"code", code}, {"device_name", "Phone"}});
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(receiver_->port(),
                            "/ws/control?token=" + reply.json().at("token").get<std::string>()));
    return ws;
  }

  // The next `blocked` message, skipping any other (a read that times out
  // leaves the client unusable, so only the last look may find nothing).
  static std::optional<Json> next_blocked(WsClient& ws, std::chrono::milliseconds within = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      auto message = ws.read_json(left);
      if (!message) return std::nullopt;
      if (message->value("t", "") == "blocked") return message;
    }
  }

  std::size_t count(const std::string& text) const {
    const std::string log = receiver_->stderr_text();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  TempDir dir_;
  std::filesystem::path foreground_;
  std::filesystem::path journal_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(BlockedInputTest, ThePhoneIsToldOfEachChangeAndTheLogOnce) {
  auto ws = open();
  // Nothing blocks: the session says nothing of it.
  ws->send_json({{"t", "hello"}});
  EXPECT_EQ(ws->read_json()->value("t", ""), "hello");

  // An administrator window comes to the front; the phone keeps moving.
  play("elevated Task Manager");
  for (int i = 0; i < 40; ++i) {
    ws->send_json({{"t", "move"}, {"dx", 1}, {"dy", 0}});
    std::this_thread::sleep_for(10ms);
  }
  auto elevated = next_blocked(*ws);
  ASSERT_TRUE(elevated);
  EXPECT_EQ(elevated->dump(), R"({"t":"blocked","why":"elevated","app":"Task Manager"})");
  ASSERT_TRUE(receiver_->wait_for_log(ELEVATED_LOG));

  // A UAC prompt while the phone sends nothing: the timer notices.
  play("secure_desktop");
  auto secure = next_blocked(*ws);
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->dump(), R"({"t":"blocked","why":"secure_desktop"})");

  play("ok");
  auto cleared = next_blocked(*ws);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->dump(), R"({"t":"blocked","why":null})");
  EXPECT_TRUE(receiver_->wait_for_log("Input reaches the program in front again"));
  EXPECT_EQ(count(ELEVATED_LOG), 1U);
  // Still ok: no further message.
  EXPECT_FALSE(next_blocked(*ws, 1500ms));
}

TEST_F(BlockedInputTest, APhoneThatConnectsWhileBlockedIsToldAtOnce) {
  play("elevated Task Manager");
  auto ws = open();
  auto first = ws->read_json(2s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dump(), R"({"t":"blocked","why":"elevated","app":"Task Manager"})");
  // A later phone is told again; the log says it again for the new watch.
  ws->close();
  ASSERT_TRUE(receiver_->wait_for_log("Session telemetry"));
  auto again = open();
  auto second = next_blocked(*again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("why"), "elevated");
  // "unknown" claims nothing: the banner clears.
  play("unknown");
  auto unknown = next_blocked(*again);
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->at("why").is_null());
  EXPECT_TRUE(receiver_->wait_for_log("Cannot tell whether input reaches the program in front"));
}

TEST_F(BlockedInputTest, WhileBlockedInputGoesThroughTheSystemHelper) {
  start(true);
  auto ws = open();
  ws->send_json({{"t", "click"}, {"btn", "left"}});
  ws->send_json({{"t", "ping"}});
  ASSERT_TRUE(ws->read_json());
  play("elevated Task Manager");
  auto blocked = next_blocked(*ws);
  ASSERT_TRUE(blocked);
  // The phone learns that the helper gets past the block.
  EXPECT_EQ(blocked->dump(),
            R"({"t":"blocked","why":"elevated","app":"Task Manager","helper":true})");
  ws->send_json({{"t", "click"}, {"btn", "right"}});
  ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "c"}}});
  ws->send_json({{"t", "move"}, {"dx", 5}, {"dy", 0}});
  ws->send_json({{"t", "ping"}});
  ASSERT_TRUE(ws->read_json());
  std::this_thread::sleep_for(100ms);  // the move's coalescer tick
  play("ok");
  ASSERT_TRUE(next_blocked(*ws));
  ws->send_json({{"t", "type"}, {"text", "a"}});
  ws->send_json({{"t", "ping"}});
  ASSERT_TRUE(ws->read_json());
  // The coalescer may hand the move over in more than one tick.
  std::vector<std::string> seen = calls();
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"send_input", "helper_input click", "helper_input key_combo",
                                      "helper_input move", "send_input"}));
  EXPECT_TRUE(
      receiver_->wait_for_log("Input goes through the system helper while Windows blocks it"));
}

TEST_F(BlockedInputTest, WithoutAHelperBlockedInputStaysOnSendInputAndSaysWhyOnce) {
  auto ws = open();
  play("secure_desktop");
  ASSERT_TRUE(next_blocked(*ws));
  for (int i = 0; i < 3; ++i) ws->send_json({{"t", "click"}});
  ws->send_json({{"t", "ping"}});
  ASSERT_TRUE(ws->read_json());
  EXPECT_EQ(calls(), (std::vector<std::string>(3, "send_input")));
  EXPECT_EQ(count("No system helper to reach past the block"), 1U);
}

TEST_F(BlockedInputTest, CtrlAltDelGoesToTheHelperOrThePhoneLearnsWhyNot) {
  const Json sas = {{"t", "keycombo"}, {"keys", {"ctrl", "alt", "delete"}}};
  {
    auto ws = open();
    ws->send_json(sas);
    auto reply = ws->read_json();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("code"), "sas_unavailable");
    EXPECT_THAT(reply->at("msg").get<std::string>(), ::testing::HasSubstr("system helper"));
  }
  start(true);
  auto ws = open();
  // Not blocked, yet Ctrl+Alt+Del goes to the helper: nothing else sends it.
  ws->send_json(sas);
  ws->send_json({{"t", "ping"}});
  EXPECT_EQ(ws->read_json()->at("t"), "pong");
  // The first receiver injected it (Windows would ignore it); the second,
  // on the same journal, handed it to the helper.
  EXPECT_EQ(calls(), (std::vector<std::string>{"send_input", "helper_input key_combo"}));
}

}  // namespace
}  // namespace corvane::testing
