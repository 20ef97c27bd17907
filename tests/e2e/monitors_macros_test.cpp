// Monitors and macros against the real receiver on a virtual desktop with
// two monitors side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each entry reads width x height + left + top, so the second monitor begins at x 1920, right
// where the first one ends. The positions expected below follow from this: the centres are (960,
// 540) and (1920 + 1280 / 2, 1024 / 2) = (2560, 512), and the last column of the first monitor is
// 1919. Changing the layout means changing those numbers too.
constexpr const char* LAYOUT = "1920x1080+0+0,1280x1024+1920+0";
// The bit in a record's flags that marks a key release, as KEYEVENTF_KEYUP does in the Windows
// input API.
constexpr int KEY_UP = 2;

// A keyboard record cut down to what the tests compare. The equality lets ElementsAre match whole
// sequences, and the stream operator makes a mismatch print as "down 179" instead of raw bytes.
struct Key {
  int vk;
  bool up;
  friend bool operator==(const Key&, const Key&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Key& k) {
    return out << (k.up ? "up " : "down ") << k.vk;
  }
};

// Runs a new receiver for each test and pairs one device with it. Tests act through HTTP or a
// control session, then check the effect in the journal, where each line holds one input call and
// the pointer position that goes with it.
class MonitorsMacrosTest : public ::testing::Test {
 protected:
  // The order matters: the journal path and the layout have to be in the environment before the
  // process starts, the HTTP client needs the port of the running receiver, and pairing needs that
  // client.
  void SetUp() override {
    _journal = _journal_dir.path() / "journal.jsonl";
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_JOURNAL"] = _journal.string();
    options.env["CORVANE_VIRTUAL_MONITORS"] = LAYOUT;
    _receiver = std::make_unique<ReceiverProcess>(options);
    _http = std::make_unique<HttpClient>(_receiver->port());
    _token = pair_device(*_http);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << _receiver->stderr_text();
  }

  // A null body sends a POST without any body; everything else, an empty object included, goes out
  // as JSON. Both forms carry the token of the paired device.
  HttpReply post(const std::string& target, const Json& body = nullptr) {
    if (body.is_null()) return _http->request("POST", target, bearer(_token));
    return _http->post_json(target, body, bearer(_token));
  }

  Json monitors() {
    HttpReply reply = _http->get("/api/monitors", bearer(_token));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }

  // A refused connection is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The client is therefore returned even when it did not connect, and the test
  // carries on.
  std::unique_ptr<WsClient> open() {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(_receiver->port(), "/ws/control?token=" + _token))
        << ws->refused_status();
    return ws;
  }

  // Sends `message` and returns the reply.
  Json exchange(WsClient& ws, const Json& message) {
    // The next frame is taken as the answer, whatever it is, so no earlier reply may still be
    // unread. Without a reply the result is a null Json, on which a later at() throws.
    ws.send_json(message);
    auto reply = ws.read_json();
    EXPECT_TRUE(reply) << message.dump();
    return reply.value_or(Json());
  }

  // Waits until every message sent before has been handled.
  void sync(WsClient& ws) { EXPECT_EQ(exchange(ws, {{"t", "hello"}}).at("t"), "hello"); }

  // The file is read from the start on each call, so the result is a snapshot. A journal that does
  // not exist yet gives an empty list, because getline fails at once. A half-written line would
  // make the parse throw, so let the receiver finish its work before calling this.
  std::vector<Json> journal_lines() {
    std::vector<Json> lines;
    std::ifstream in(_journal);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(Json::parse(line));
    }
    return lines;
  }

  // The position in the newest journal line, or a null Json while nothing has been injected.
  Json pointer() {
    auto lines = journal_lines();
    return lines.empty() ? Json() : lines.back().at("pointer");
  }

  // The keyboard records of each send_input call made since line `from`.
  std::vector<std::vector<Key>> key_calls(std::size_t from = 0) {
    // The result keeps the grouping by call, and a call without keyboard records still adds an
    // empty list. `from` counts journal lines, not calls: take it from journal_lines().size()
    // before the action under test.
    std::vector<std::vector<Key>> calls;
    auto lines = journal_lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].at("call") != "send_input") continue;
      std::vector<Key> keys;
      for (const auto& record : lines[i].at("inputs")) {
        // Type 1 is keyboard input in the Windows API; mouse records in the same call are skipped.
        if (record.at("type") != 1) continue;
        // The flags are masked rather than compared, since other bits may be set as well: 3 & 2 is
        // 2, still a release.
        keys.push_back(
            Key{record.at("wVk").get<int>(), (record.at("flags").get<int>() & KEY_UP) != 0});
      }
      calls.push_back(keys);
    }
    return calls;
  }

  // Each message ends its own session.
  void expect_session_failures(const std::vector<Json>& messages) {
    // A session that has ended cannot take the next message, so each one gets its own. An empty
    // read alone does not prove the end of the session, which is why closed() is checked too.
    for (const Json& message : messages) {
      auto ws = open();
      ws->send_json(message);
      EXPECT_FALSE(ws->read_text()) << message.dump();
      EXPECT_TRUE(ws->closed()) << message.dump();
    }
  }

  // Members are destroyed in reverse order, so the clients and the receiver are gone before the
  // directory that holds the journal is removed. Keep this one first.
  TempDir _journal_dir;
  std::filesystem::path _journal;
  std::unique_ptr<ReceiverProcess> _receiver;
  std::unique_ptr<HttpClient> _http;
  std::string _token;
};

// The listing is compared as text, so the order of the members is part of what is checked. On a
// new receiver no monitor is active, which shows as -1.
TEST_F(MonitorsMacrosTest, MonitorListAndSettings) {
  Json listing = monitors();
  EXPECT_EQ(
      listing.dump(),
      R"({"monitors":[)"
      R"({"index":0,"name":"\\\\.\\DISPLAY1","x":0,"y":0,"width":1920,"height":1080,"is_primary":true},)"
      R"({"index":1,"name":"\\\\.\\DISPLAY2","x":1920,"y":0,"width":1280,"height":1024,"is_primary":false}],)"
      R"("active_index":-1,"cursor_monitor":0,"lock_to_monitor":false,"edge_resistance":0})");

  EXPECT_EQ(post("/api/monitors/settings",
                 {{"lock_to_monitor", true}, {"active_index", 1}, {"edge_resistance", 20}})
                .body,
            R"({"status":"ok"})");
  listing = monitors();
  EXPECT_EQ(listing.at("lock_to_monitor"), true);
  EXPECT_EQ(listing.at("active_index"), 1);
  EXPECT_EQ(listing.at("edge_resistance"), 20);

  // Omitted members take their defaults; 150 is held at 100.
  EXPECT_EQ(post("/api/monitors/settings", {{"edge_resistance", 150}}).status, 200);
  listing = monitors();
  EXPECT_EQ(listing.at("lock_to_monitor"), false);
  EXPECT_EQ(listing.at("active_index"), -1);
  EXPECT_EQ(listing.at("edge_resistance"), 100);

  // A refused index still answers ok and keeps the active one.
  post("/api/monitors/settings", {{"active_index", 1}});
  EXPECT_EQ(post("/api/monitors/settings", {{"active_index", 7}}).body, R"({"status":"ok"})");
  EXPECT_EQ(monitors().at("active_index"), 1);
  EXPECT_TRUE(_receiver->wait_for_log("Invalid monitor index 7 (have 2 monitors)"));
}

// Each malformed request goes out with a bad token first: the answer must be 401, and only a valid
// token gets as far as the 422 for the type.
TEST_F(MonitorsMacrosTest, RoutesCheckTheTokenThenTypes) {
  for (const char* target : {"/api/monitors/warp/abc", "/api/monitors/warp/1.5"}) {
    EXPECT_EQ(_http->request("POST", target, bearer("nope")).status, 401) << target;
    HttpReply reply = _http->request("POST", target, bearer(_token));
    EXPECT_EQ(reply.status, 422) << target;
    EXPECT_EQ(reply.json().at("detail").at(0).at("loc"), Json::array({"path", "index"}));
  }
  // The cases cover a numeric string, a fraction, a string for a boolean, an explicit null, and a
  // body that is not an object.
  for (const Json& body :
       {Json{{"active_index", "1"}}, Json{{"active_index", 1.5}}, Json{{"lock_to_monitor", "yes"}},
        Json{{"edge_resistance", nullptr}}, Json::array()}) {
    EXPECT_EQ(_http->post_json("/api/monitors/settings", body, bearer("nope")).status, 401)
        << body.dump();
    HttpReply reply = _http->post_json("/api/monitors/settings", body, bearer(_token));
    EXPECT_EQ(reply.status, 422) << body.dump();
  }
  EXPECT_EQ(monitors().at("active_index"), -1);  // nothing applied
  for (const char* target : {"/api/monitors/warp/0", "/api/monitors/cycle"}) {
    HttpReply reply = _http->request("POST", target, bearer("nope"));
    EXPECT_EQ(reply.status, 401) << target;
    EXPECT_EQ(reply.body, R"({"detail":"invalid_token"})");
  }
  EXPECT_EQ(_http->get("/api/monitors").status, 401);
  EXPECT_EQ(_http->post_json("/api/monitors/settings", Json::object()).status, 401);
  EXPECT_EQ(pointer(), Json());  // nothing moved: the journal is still empty
}

TEST_F(MonitorsMacrosTest, WarpAndCycleOverRest) {
  // A warp lands on the centre of the monitor: 1920 + 1280 / 2 = 2560 and 1024 / 2 = 512.
  EXPECT_EQ(post("/api/monitors/warp/1").body, R"({"status":"ok","monitor":1})");
  EXPECT_EQ(pointer(), (Json{{"x", 2560}, {"y", 512}}));
  EXPECT_EQ(monitors().at("cursor_monitor"), 1);

  // Index 2 is the first one past the end. -1 is also 404 and not 422, because it is an integer
  // and only names no monitor.
  HttpReply missing = post("/api/monitors/warp/2");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"detail":"monitor_not_found"})");
  EXPECT_EQ(post("/api/monitors/warp/-1").status, 404);

  // From monitor 1 the cycle wraps round to 0, and it also makes that monitor the active one.
  EXPECT_EQ(post("/api/monitors/cycle").body, R"({"status":"ok","monitor":0})");
  EXPECT_EQ(pointer(), (Json{{"x", 960}, {"y", 540}}));
  EXPECT_EQ(monitors().at("active_index"), 0);
}

TEST_F(MonitorsMacrosTest, MonitorMessages) {
  auto ws = open();
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_warp"}, {"index", 1}}).dump(),
            R"({"t":"monitor_warped","index":1})");
  EXPECT_EQ(pointer(), (Json{{"x", 2560}, {"y", 512}}));
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_warp"}, {"index", 5}}).dump(),
            R"({"t":"error","code":"invalid_monitor","msg":"Monitor index 5 not found"})");
  // A warp without an index goes to monitor 0.
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_warp"}}).dump(), R"({"t":"monitor_warped","index":0})");
  EXPECT_EQ(pointer(), (Json{{"x", 960}, {"y", 540}}));

  // Going back from 0 wraps to 1. Without a direction the cycle goes forward, and from 1 that
  // wraps to 0 again.
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_cycle"}, {"dir", -1}}).dump(),
            R"({"t":"monitor_warped","index":1})");
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_cycle"}}).dump(), R"({"t":"monitor_warped","index":0})");
  EXPECT_EQ(pointer(), (Json{{"x", 960}, {"y", 540}}));

  // The refused index leaves the active one (0, from the cycle) in force.
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_lock"}, {"lock", true}, {"index", 5}}).dump(),
            R"({"t":"monitor_lock_ack","lock":true,"index":0})");
  EXPECT_TRUE(_receiver->wait_for_log("Invalid monitor index 5 (have 2 monitors)"));
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_lock"}, {"lock", true}, {"index", 1}}).dump(),
            R"({"t":"monitor_lock_ack","lock":true,"index":1})");
  // Without an index the active monitor stays; a negative one cannot clear it.
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_lock"}}).dump(),
            R"({"t":"monitor_lock_ack","lock":false,"index":1})");
  EXPECT_EQ(exchange(*ws, {{"t", "monitor_lock"}, {"index", -1}}).dump(),
            R"({"t":"monitor_lock_ack","lock":false,"index":1})");
}

TEST_F(MonitorsMacrosTest, NonIntegerIndexOrDirectionEndsTheSession) {
  // 1.0 is refused although its value is whole, because it travels as a fractional number. The
  // last message pairs a valid lock with a bad index; the check at the end shows that the lock was
  // not applied on its own.
  expect_session_failures({{{"t", "monitor_warp"}, {"index", "1"}},
                           {{"t", "monitor_warp"}, {"index", 1.0}},
                           {{"t", "monitor_cycle"}, {"dir", nullptr}},
                           {{"t", "monitor_lock"}, {"lock", true}, {"index", Json::array()}}});
  EXPECT_TRUE(_receiver->wait_for_log("WebSocket error"));
  EXPECT_EQ(monitors().at("lock_to_monitor"), false);
}

TEST_F(MonitorsMacrosTest, LockedPointerStaysOnItsMonitor) {
  auto ws = open();
  // Starting from the centre gives a known distance to the edge: from x 960 there are 959 columns
  // left, while the moves below ask for 60 * 120 = 7200.
  exchange(*ws, {{"t", "monitor_warp"}, {"index", 0}});
  exchange(*ws, {{"t", "monitor_lock"}, {"lock", true}, {"index", 0}});
  std::size_t from = journal_lines().size();
  for (int i = 0; i < 60; ++i) {
    // The vertical part alternates between -15 and 15 and adds up to zero, so the pointer is
    // pushed against the right edge only.
    ws->send_json({{"t", "move"}, {"dx", 120}, {"dy", i % 2 ? 15 : -15}});
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // The hello reply shows that the moves were taken in, not that their motion has been injected,
  // so a short wait follows before the journal is read.
  sync(*ws);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last ticks
  auto lines = journal_lines();
  // Without any new journal lines the loop below would check nothing and still pass.
  ASSERT_GT(lines.size(), from);
  for (std::size_t i = from; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].at("pointer").at("x").get<int>(), 1919) << lines[i].dump();
  }
  EXPECT_EQ(pointer().at("x"), 1919);

  // Unlocked, the same motion carries it onto the second monitor.
  exchange(*ws, {{"t", "monitor_lock"}, {"lock", false}});
  for (int i = 0; i < 10; ++i) {
    ws->send_json({{"t", "move"}, {"dx", 120}, {"dy", 0}});
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  sync(*ws);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Only the crossing is checked, not the distance covered.
  EXPECT_GT(pointer().at("x").get<int>(), 1920);
}

TEST_F(MonitorsMacrosTest, MacroListNeedsNoToken) {
  HttpReply reply = _http->get("/api/macros");
  ASSERT_EQ(reply.status, 200);
  Json groups = reply.json();
  std::vector<std::string> names;
  // The names are collected in the order of the reply, so "media" has to come before "browser".
  for (const auto& item : groups.items()) names.push_back(item.key());
  EXPECT_THAT(names, ElementsAre("media", "browser"));
  EXPECT_EQ(groups.at("media").size(), 7u);
  EXPECT_EQ(groups.at("browser").size(), 14u);
  EXPECT_EQ(groups.at("media").at(0), "media_play_pause");
}

TEST_F(MonitorsMacrosTest, MacroMessagesInjectTheirKeys) {
  auto ws = open();
  ws->send_json({{"t", "macro"}, {"id", "media_play_pause"}});
  sync(*ws);  // no reply came before the hello
  // The nested match asks for exactly one send_input call holding both the press and the release.
  EXPECT_THAT(key_calls(), ElementsAre(ElementsAre(Key{0xB3, false}, Key{0xB3, true})));

  std::size_t from = journal_lines().size();
  ws->send_json({{"t", "macro"}, {"id", "browser_hard_refresh"}});
  sync(*ws);
  std::vector<Key> pressed;
  // The calls are joined into one sequence, because here only the order of the keys counts and not
  // how they are split over calls.
  for (const auto& call : key_calls(from)) pressed.insert(pressed.end(), call.begin(), call.end());
  // Left ctrl, left shift, R; released in reverse.
  EXPECT_THAT(pressed, ElementsAre(Key{0xA2, false}, Key{0xA0, false}, Key{0x52, false},
                                   Key{0x52, true}, Key{0xA0, true}, Key{0xA2, true}));

  from = journal_lines().size();
  EXPECT_EQ(exchange(*ws, {{"t", "macro"}, {"id", "media_pause"}}).dump(),
            R"({"t":"error","code":"unknown_macro","msg":"Unknown macro: media_pause"})");
  // A missing, empty or false id is ignored without a reply. These are sent without exchange(),
  // which would wait for an answer; sync() then fails if an error frame arrives ahead of the
  // hello.
  ws->send_json({{"t", "macro"}});
  ws->send_json({{"t", "macro"}, {"id", ""}});
  ws->send_json({{"t", "macro"}, {"id", false}});
  sync(*ws);
  EXPECT_EQ(journal_lines().size(), from);
  EXPECT_TRUE(_receiver->wait_for_log("Unknown macro: media_pause"));

  ws.reset();
  // Unlike false, true and a nonzero number do not count as a missing id and end the session.
  expect_session_failures({{{"t", "macro"}, {"id", 5}}, {{"t", "macro"}, {"id", true}}});
}

}  // namespace
}  // namespace corvane::testing
