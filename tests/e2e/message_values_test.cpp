// Every control message with values the phone may get wrong (null, the
// wrong type, huge, fractional) against the real receiver: each is handled,
// answered with an error, or ends the session as the phone's error (close
// 1007, the reason naming the member), never as a failure of the receiver.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

struct ValueCase {
  Json message;
  // What comes back before the reply to the hello that follows:
  //   ""            nothing: the message was handled
  //   "reply:T"     a reply of type T
  //   "error:CODE"  an error reply
  //   "close:NAME"  a close 1007 whose reason starts with NAME
  std::string outcome;
};

Json msg(const char* t, Json members = Json::object()) {
  members["t"] = t;
  return members;
}

constexpr double HUGE_NUMBER = 1e308;
// An integer beyond 64 bits reads as a double.
const Json HUGE_INTEGER = Json::parse("100000000000000000000000000000");

std::vector<ValueCase> cases() {
  const Json null;
  std::vector<ValueCase> all = {
      // move: deltas are numbers (true counts as 1); seq counts as unsequenced when empty.
      {msg("move", {{"dx", null}}), "close:dx"},
      {msg("move", {{"dy", "up"}}), "close:dy"},
      {msg("move", {{"dx", Json::array()}}), "close:dx"},
      {msg("move", {{"dx", Json::object()}}), "close:dx"},
      {msg("move", {{"dx", true}, {"dy", 0.5}}), ""},
      {msg("move", {{"dx", HUGE_NUMBER}, {"dy", -HUGE_NUMBER}}), ""},
      {msg("move", {{"dx", 1}, {"seq", null}}), ""},
      {msg("move", {{"dx", 1}, {"seq", 0.5}}), ""},
      {msg("move", {{"dx", 1}, {"seq", HUGE_INTEGER}}), ""},
      {msg("move", {{"dx", 1}, {"seq", "7"}}), "close:seq"},
      // move_batch
      {msg("move_batch", {{"moves", null}}), "close:moves"},
      {msg("move_batch", {{"moves", 5}}), "close:moves"},
      {msg("move_batch", {{"moves", Json::object()}}), "close:moves"},
      {msg("move_batch", {{"moves", {5}}}), "close:moves"},
      {msg("move_batch", {{"moves", {{null, 1}}}}), "close:dx"},
      {msg("move_batch", {{"moves", {{1, "a"}}}}), "close:dy"},
      {msg("move_batch", {{"moves", {{0.25, HUGE_NUMBER}, {1}}}}), ""},
      // buttons: a number, null or a boolean means the left button.
      {msg("click", {{"btn", null}}), ""},
      {msg("dblclick", {{"btn", 0.5}}), ""},
      {msg("btndown", {{"btn", HUGE_NUMBER}}), ""},
      {msg("btnup", {{"btn", true}}), ""},
      {msg("click", {{"btn", Json::array()}}), "close:btn"},
      {msg("btnup", {{"btn", Json::object()}}), "close:btn"},
      // scroll
      {msg("scroll", {{"dy", null}}), "close:dy"},
      {msg("scroll", {{"dx", "left"}}), "close:dx"},
      {msg("scroll", {{"dy", 0.5}, {"dx", true}}), ""},
      {msg("scroll", {{"dy", HUGE_NUMBER}}), ""},
      {msg("scroll", {{"dy", -HUGE_NUMBER}}), ""},
      // keys
      {msg("keypress", {{"key", null}}), "close:key"},
      {msg("keydown", {{"key", 0.5}}), "close:key"},
      {msg("keyup", {{"key", Json::array()}}), "close:key"},
      {msg("keypress", {{"key", ""}}), ""},
      {msg("keycombo", {{"keys", null}}), ""},
      {msg("keycombo", {{"keys", 0}}), ""},
      {msg("keycombo", {{"keys", 0.5}}), "close:keys"},
      {msg("keycombo", {{"keys", true}}), "close:keys"},
      {msg("keycombo", {{"keys", {"ctrl", null}}}), "close:keys"},
      {msg("type", {{"text", null}}), ""},
      {msg("type", {{"text", HUGE_NUMBER}}), "close:text"},
      {msg("type", {{"text", {"a"}}}), "close:text"},
      // ping echoes anything; telemetry and hello take nothing.
      {msg("ping", {{"ts", HUGE_NUMBER}}), "reply:pong"},
      {msg("ping", {{"ts", null}}), "reply:pong"},
      {msg("telemetry", {{"x", null}}), "reply:telemetry"},
      // macro
      {msg("macro", {{"id", null}}), ""},
      {msg("macro", {{"id", 0.5}}), "close:id"},
      {msg("macro", {{"id", "no_such_macro"}}), "error:unknown_macro"},
      // monitors: an index or direction must be an integer.
      {msg("monitor_warp", {{"index", 0.5}}), "close:index"},
      {msg("monitor_warp", {{"index", null}}), "close:index"},
      {msg("monitor_warp", {{"index", HUGE_INTEGER}}), "close:index"},
      {msg("monitor_warp", {{"index", 99}}), "error:invalid_monitor"},
      {msg("monitor_warp", {{"index", -1}}), "error:invalid_monitor"},
      {msg("monitor_warp", {{"index", true}}), "error:invalid_monitor"},
      {msg("monitor_cycle", {{"dir", 0.5}}), "close:dir"},
      {msg("monitor_cycle", {{"dir", "next"}}), "close:dir"},
      {msg("monitor_cycle", {{"dir", -7}}), "reply:monitor_warped"},
      {msg("monitor_lock", {{"lock", 0.5}, {"index", 0}}), "reply:monitor_lock_ack"},
      {msg("monitor_lock", {{"lock", null}}), "reply:monitor_lock_ack"},
      {msg("monitor_lock", {{"index", 0.5}}), "close:index"},
      {msg("monitor_lock", {{"index", HUGE_NUMBER}}), "close:index"},
      // the stream: sizes truncate toward zero, within the stream's limits.
      {msg("rd_start", {{"zoom", null}}), "close:zoom"},
      {msg("rd_start", {{"w", "wide"}}), "close:w"},
      {msg("rd_start", {{"budget_kbps", null}}), "close:budget_kbps"},
      {msg("rd_start", {{"budget_kbps", 0.5}}), "reply:rd_config"},
      {msg("rd_start", {{"fps", 0.5}, {"quality", HUGE_NUMBER}, {"w", -HUGE_NUMBER}}),
       "reply:rd_config"},
      {msg("rd_start", {{"zoom", HUGE_NUMBER}, {"h", 0.5}}), "reply:rd_config"},
      {msg("rd_stop", {{"zoom", null}}), ""},
      {msg("rd_zoom", {{"zoom", null}}), "close:zoom"},
      {msg("rd_zoom", {{"zoom", HUGE_NUMBER}}), ""},
      {msg("rd_zoom", {{"zoom", 0.5}}), ""},
      {msg("rd_click", {{"x", -0.25}, {"y", 3}}), ""},
      {msg("rd_click", {{"x", 1e12}}), ""},
      {msg("rd_click", {{"x", HUGE_NUMBER}, {"y", -0.5}}), "close:x"},
      {msg("rd_dblclick", {{"y", -HUGE_NUMBER}}), "close:y"},
      {msg("rd_dblclick", {{"x", 0.5}, {"y", 0.25}, {"btn", null}}), ""},
      {msg("rd_click", {{"x", null}}), "close:x"},
      {msg("rd_click", {{"y", "top"}}), "close:y"},
      {msg("rd_click", {{"btn", Json::array()}}), "close:btn"},
      {msg("rd_click", {{"vp_x", 0}, {"vp_y", 0}, {"vp_w", HUGE_NUMBER}, {"vp_h", 0.5}}), ""},
      {msg("rd_click", {{"vp_x", null}, {"vp_y", 0}, {"vp_w", 10}, {"vp_h", 10}}), "close:vp_x"},
      // not a message at all
      {Json::array({1, 2}), "close:message"},
      {Json(5), "close:message"},
  };
  return all;
}

class MessageValues : public ReceiverTest {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver.stderr_text();
  }
};

TEST_F(MessageValues, EachIsHandledAnsweredOrEndsTheSessionAsThePhonesError) {
  const std::string token = pair_device(client);
  std::unique_ptr<WsClient> ws;
  for (const ValueCase& c : cases()) {
    const std::string what = c.message.dump();
    if (!ws || ws->closed()) {
      ws = std::make_unique<WsClient>();
      ASSERT_TRUE(ws->connect(port(), "/ws/control?token=" + token)) << what;
    }
    ws->send_json(c.message);
    ws->send_json({{"t", "hello"}});
    std::optional<Json> reply = ws->read_json(10s);
    if (c.outcome.rfind("close:", 0) == 0) {
      EXPECT_FALSE(reply) << what << " got " << (reply ? reply->dump() : "");
      while (reply) reply = ws->read_json(10s);  // frames of a stream started before
      EXPECT_TRUE(ws->closed()) << what;
      EXPECT_EQ(ws->close_code(), 1007) << what;
      EXPECT_EQ(ws->close_reason().rfind(c.outcome.substr(6) + " ", 0), 0u)
          << what << ": " << ws->close_reason();
      continue;
    }
    ASSERT_TRUE(reply) << what << " closed " << ws->close_code() << " " << ws->close_reason();
    if (!c.outcome.empty()) {
      const std::string got = reply->value("t", "") == "error" ? "error:" + reply->value("code", "")
                                                               : "reply:" + reply->value("t", "");
      EXPECT_EQ(got, c.outcome) << what;
      reply = ws->read_json(10s);
      ASSERT_TRUE(reply) << what;
    }
    EXPECT_EQ(reply->value("t", ""), "hello") << what << " got " << reply->dump();
  }
  // None of it was a failure of the receiver.
  EXPECT_EQ(receiver.stderr_text().find("ERROR  "), std::string::npos);
}

TEST_F(MessageValues, ABinaryFrameIsAPolicyViolation) {
  WsClient ws;
  ASSERT_TRUE(ws.connect(port(), "/ws/control?token=" + pair_device(client)));
  ws.send_binary("\x01\x02");
  EXPECT_FALSE(ws.read_text());
  EXPECT_EQ(ws.close_code(), 1008);
  EXPECT_EQ(ws.close_reason(), "binary frames are not accepted");
}

}  // namespace
}  // namespace corvane::testing
