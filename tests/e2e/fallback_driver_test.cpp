// The receiver on a virtual desktop whose SendInput cannot be bound
// (CORVANE_VIRTUAL_NO_SENDINPUT=1): every control message works through the
// fallback driver, whose input library journals one line per operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::int64_t HOLD_NS = 20'000'000;

// One key line of the journal: "press ctrl_l", "release 'c'".
std::string key_op(const Json& line) {
  std::string call = line.at("call");
  std::string what = line.contains("key") ? line.at("key").get<std::string>()
                                          : "'" + line.at("char").get<std::string>() + "'";
  return (call == "key_press" ? "press " : "release ") + what;
}

bool is_key_line(const Json& line) {
  std::string call = line.at("call");
  return call == "key_press" || call == "key_release";
}

class FallbackReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _journal = _dir.path() / "journal.jsonl";
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_NO_SENDINPUT"] = "1";
    options.env["CORVANE_VIRTUAL_JOURNAL"] = _journal.string();
    options.env["CORVANE_VIRTUAL_MONITORS"] = std::nullopt;
    _receiver = std::make_unique<ReceiverProcess>(options);
    _http = std::make_unique<HttpClient>(_receiver->port());
    _token = pair_device(*_http);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << _receiver->stderr_text();
  }

  std::unique_ptr<WsClient> open() {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(_receiver->port(), "/ws/control?token=" + _token))
        << ws->refused_status();
    return ws;
  }

  // Waits until every message sent before has been handled.
  void sync(WsClient& ws) {
    ws.send_json({{"t", "hello"}});
    auto reply = ws.read_json(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("t"), "hello");
  }

  std::vector<Json> journal() const {
    std::ifstream in(_journal);
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  std::vector<Json> key_lines() const {
    std::vector<Json> keys;
    for (const Json& line : journal()) {
      if (is_key_line(line)) keys.push_back(line);
    }
    return keys;
  }

  // Every combination of the journal, from its first press to its last
  // release: the keys in the order given and the gap between the last press
  // and the first release. Fails unless the key lines form whole
  // combinations of `keys` one after another.
  void expect_combos_of(const std::vector<std::string>& keys, std::size_t count) {
    std::vector<Json> lines = key_lines();
    std::vector<std::string> one;
    for (const std::string& k : keys) one.push_back("press " + k);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) one.push_back("release " + *it);
    ASSERT_EQ(lines.size(), one.size() * count);
    for (std::size_t c = 0; c < count; ++c) {
      for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(key_op(lines[c * one.size() + i]), one[i]) << "combination " << c;
      }
      std::int64_t last_press = lines[c * one.size() + keys.size() - 1].at("ts_ns");
      std::int64_t first_release = lines[c * one.size() + keys.size()].at("ts_ns");
      EXPECT_GE(first_release - last_press, HOLD_NS) << "combination " << c;
    }
  }

  TempDir _dir;
  std::filesystem::path _journal;
  std::unique_ptr<ReceiverProcess> _receiver;
  std::unique_ptr<HttpClient> _http;
  std::string _token;
};

TEST_F(FallbackReceiverTest, SessionInputReachesTheJournalAsLibraryOperations) {
  EXPECT_THAT(_receiver->stderr_text(),
              HasSubstr("SendInputDriver unavailable: SendInput cannot be bound "
                        "(CORVANE_VIRTUAL_NO_SENDINPUT=1); using the fallback driver"));
  auto ws = open();
  ws->send_json({{"t", "move"}, {"dx", 40}, {"dy", 30}});
  std::this_thread::sleep_for(200ms);  // the coalescer's ticks pass it on
  ws->send_json({{"t", "click"}, {"btn", "x1"}});
  ws->send_json({{"t", "dblclick"}, {"btn", "right"}});
  ws->send_json({{"t", "scroll"}, {"dx", 0}, {"dy", 60}});
  ws->send_json({{"t", "scroll"}, {"dx", 0}, {"dy", 60}});
  ws->send_json({{"t", "keypress"}, {"key", "A"}});
  ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "bogus", "c"}}});
  ws->send_json({{"t", "type"}, {"text", "h\xc3\xa9"}});
  sync(*ws);

  std::vector<Json> lines = journal();
  Json moves = {0, 0};
  std::vector<std::string> rest;
  for (const Json& line : lines) {
    std::string call = line.at("call");
    EXPECT_NE(call, "send_input") << "the direct path was used: " << line.dump();
    if (call == "mouse_move") {
      moves[0] = moves[0].get<int>() + line.at("dx").get<int>();
      moves[1] = moves[1].get<int>() + line.at("dy").get<int>();
    } else if (call == "mouse_click") {
      rest.push_back("click " + line.at("button").get<std::string>() + " " +
                     std::to_string(line.at("count").get<int>()));
    } else if (call == "mouse_scroll") {
      rest.push_back("scroll " + line.at("x").dump() + " " + line.at("y").dump());
    } else if (is_key_line(line)) {
      rest.push_back(key_op(line));
    } else if (call == "key_type") {
      rest.push_back("type " + line.at("text").get<std::string>());
    }
  }
  // The coalescer smooths the motion over its ticks; the pointer follows it.
  EXPECT_GT(moves[0].get<int>(), 20);
  EXPECT_GT(moves[1].get<int>(), 15);
  EXPECT_EQ(lines.back().at("pointer"),
            Json({{"x", 960 + moves[0].get<int>()}, {"y", 540 + moves[1].get<int>()}}));
  EXPECT_THAT(rest, ElementsAre("click left 1", "click right 2", "scroll 0 1", "press 'A'",
                                "release 'A'", "press ctrl_l", "press 'c'", "release 'c'",
                                "release ctrl_l", "type h\xc3\xa9"));
  // The log reaches standard error through its own writer thread.
  EXPECT_TRUE(_receiver->wait_for_log("Unknown button 'x1', defaulting to left"));
  EXPECT_TRUE(_receiver->wait_for_log("Unknown key 'bogus'"));
}

// Whole notches only: what is short of one waits for the same direction,
// and a turn of the wheel drops it.
TEST_F(FallbackReceiverTest, AWheelTurnDropsThePartNotchOfTheOtherWay) {
  auto ws = open();
  for (int dy : {-280, 120, 60, -60, -60}) ws->send_json({{"t", "scroll"}, {"dy", dy}});
  sync(*ws);
  std::vector<int> notches;
  for (const Json& line : journal()) {
    if (line.at("call") == "mouse_scroll") notches.push_back(line.at("y"));
  }
  // -280: two down, 40 units wait; 120 turns: one up; 60 waits; -60 turns
  // and waits; -60 more makes a notch down.
  EXPECT_EQ(notches, (std::vector<int>{-2, 1, -1}));
}

TEST_F(FallbackReceiverTest, MacroHoldsItsCombinationOnAFreshFallbackDriver) {
  auto ws = open();
  ws->send_json({{"t", "macro"}, {"id", "browser_hard_refresh"}});
  sync(*ws);
  expect_combos_of({"ctrl_l", "shift_l", "'r'"}, 1);
  // Each run selects its own driver, with the selection's own log lines.
  std::string log = _receiver->stderr_text();
  auto run = log.find("WS recv: macro");
  if (run == std::string::npos) run = 0;
  EXPECT_NE(log.find("using the fallback driver", run), std::string::npos) << log;
  EXPECT_NE(log.find("FallbackDriver initialized (input library fallback)", run),
            std::string::npos);
}

// 100 combinations of 20 ms each keep the session busy for two seconds;
// another client's status requests meanwhile are answered at once, since the
// holds wait on timers and not on the event loop's thread.
TEST_F(FallbackReceiverTest, KeycomboFloodLeavesTheLoopFreeForOthers) {
  constexpr std::size_t COMBOS = 100;
  auto ws = open();
  std::atomic<bool> flooding{true};
  std::vector<double> latencies_ms;
  std::thread poller([&] {
    HttpClient other(_receiver->port());
    while (flooding) {
      auto start = std::chrono::steady_clock::now();
      auto reply = other.get("/api/status");
      auto took = std::chrono::steady_clock::now() - start;
      if (reply.status != 200) break;
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
      std::this_thread::sleep_for(3ms);
    }
  });
  for (std::size_t i = 0; i < COMBOS; ++i) {
    ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "c"}}});
  }
  auto start = std::chrono::steady_clock::now();
  sync(*ws);
  auto flood_took = std::chrono::steady_clock::now() - start;
  flooding = false;
  poller.join();

  EXPECT_GE(flood_took, COMBOS * 20ms);
  ASSERT_GE(latencies_ms.size(), 50u);
  std::vector<double> sorted = latencies_ms;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2];
  auto slow = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 15; });
  std::cout << "status during the flood: " << sorted.size() << " requests, median " << median
            << " ms, max " << sorted.back() << " ms, " << slow << " over 15 ms\n";
  EXPECT_LT(median, 5.0);
  EXPECT_LE(static_cast<std::size_t>(slow) * 10, sorted.size());
  expect_combos_of({"ctrl_l", "'c'"}, COMBOS);
}

// Ctrl must never stay down on the PC: a hold cut short by the phone going
// away or by the receiver stopping still releases the keys, in reverse.
TEST_F(FallbackReceiverTest, HoldCutShortStillReleasesInReverseOrder) {
  {
    auto ws = open();
    ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "shift", "t"}}});
    ws->drop();
  }
  ASSERT_TRUE(_receiver->wait_for_log("Session telemetry"));
  expect_combos_of({"ctrl_l", "shift_l", "'t'"}, 1);

  auto ws = open();
  for (int i = 0; i < 50; ++i) ws->send_json({{"t", "keycombo"}, {"keys", {"ctrl", "alt", "x"}}});
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (key_lines().size() < 6 + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // SIGTERM while a combination holds its keys: its press lines are out,
  // the 20 ms before its release have just begun.
  EXPECT_EQ(_receiver->stop(), 0);

  std::vector<Json> lines = key_lines();
  lines.erase(lines.begin(), lines.begin() + 6);  // the first session's
  ASSERT_GE(lines.size(), 6u);
  ASSERT_EQ(lines.size() % 6, 0u) << "a key left down: " << key_op(lines.back());
  const std::vector<std::string> combo = {"press ctrl_l", "press alt_l",   "press 'x'",
                                          "release 'x'",  "release alt_l", "release ctrl_l"};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(key_op(lines[i]), combo[i % 6]) << i;
  EXPECT_LT(lines.size(), 50u * 6) << "the receiver did not stop mid-flood";
}

}  // namespace
}  // namespace corvane::testing
