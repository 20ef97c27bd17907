// Buttons and keys that a phone holds down are let go whatever ends its
// session, through either driver: the virtual desktop's journal shows every
// press undone, the last one first.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// One press or release from a journal line, in either driver's terms:
// "down left", "up key 160" (direct), "up key shift_l" (fallback).
std::vector<std::string> presses_and_releases(const Json& line) {
  std::vector<std::string> out;
  const std::string call = line.at("call");
  if (call == "send_input") {
    for (const Json& record : line.at("inputs")) {
      const int flags = record.at("flags");
      if (record.at("type") == 1) {
        if (flags & 4) continue;  // unicode text
        out.push_back(std::string(flags & 2 ? "up" : "down") + " key " +
                      std::to_string(record.at("wVk").get<int>()));
        continue;
      }
      static const std::vector<std::pair<int, std::string>> buttons = {
          {0x02, "down left"}, {0x04, "up left"},     {0x08, "down right"},
          {0x10, "up right"},  {0x20, "down middle"}, {0x40, "up middle"}};
      for (const auto& [flag, text] : buttons) {
        if (flags & flag) out.push_back(text);
      }
    }
  } else if (call == "mouse_press" || call == "mouse_release") {
    out.push_back(std::string(call == "mouse_press" ? "down " : "up ") +
                  line.at("button").get<std::string>());
  } else if (call == "key_press" || call == "key_release") {
    out.push_back(std::string(call == "key_press" ? "down key " : "up key ") +
                  (line.contains("key") ? line.at("key").get<std::string>()
                                        : line.at("char").get<std::string>()));
  }
  return out;
}

enum class Driver { direct, fallback };

struct Ending {
  const char* name;
  // Ends the session of `ws`; `other` is a second device's token.
  std::function<void(WsClient& ws, HttpClient& http, ReceiverProcess& receiver,
                     const std::string& token, const std::string& other)>
      end;
};

std::string device_id(HttpClient& http, const std::string& token, const std::string& name) {
  const Json reply = http.get("/api/devices", bearer(token)).json();
  for (const Json& d : reply.at("devices")) {
    if (d.at("name") == name) return d.at("device_id");
  }
  return {};
}

const std::vector<Ending>& endings() {
  static const std::vector<Ending> all = {
      {"Close", [](WsClient& ws, auto&, auto&, auto&, auto&) { ws.close(); }},
      {"Drop", [](WsClient& ws, auto&, auto&, auto&, auto&) { ws.drop(); }},
      // The phone stops answering pings: the keep-alive ends the session.
      {"KeepAliveTimeout", [](WsClient&, auto&, auto&, auto&, auto&) {}},
      {"Revocation",
       [](WsClient&, HttpClient& http, auto&, const std::string& token, const std::string& other) {
         http.request("DELETE", "/api/devices/" + device_id(http, token, "Phone"), bearer(other));
       }},
      {"PairingReset", [](WsClient&, HttpClient& http, auto&, const std::string& token,
                          auto&) { http.request("DELETE", "/api/pair", bearer(token)); }},
      {"ErrorEnd",
       [](WsClient& ws, auto&, auto&, auto&, auto&) {
         ws.send_json({{"t", "move"}, {"dx", "left"}});
       }},
      {"Shutdown", [](WsClient&, auto&, ReceiverProcess& receiver, auto&,
                      auto&) { receiver.send_signal(SIGTERM); }},
  };
  return all;
}

class HeldInputTest : public ::testing::Test {
 protected:
  void start(Driver driver) {
    _journal = _dir.path() / "journal.jsonl";
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_JOURNAL"] = _journal.string();
    if (driver == Driver::fallback) options.env["CORVANE_VIRTUAL_NO_SENDINPUT"] = "1";
    _receiver = std::make_unique<ReceiverProcess>(options);
    _http = std::make_unique<HttpClient>(_receiver->port());
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << _receiver->stderr_text();
  }

  std::vector<std::string> journal() {
    std::vector<std::string> events;
    std::ifstream in(_journal);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      for (auto& e : presses_and_releases(Json::parse(line))) events.push_back(e);
    }
    return events;
  }

  TempDir _dir;
  std::filesystem::path _journal;
  std::unique_ptr<ReceiverProcess> _receiver;
  std::unique_ptr<HttpClient> _http;
};

class HeldInputReleased : public HeldInputTest,
                          public ::testing::WithParamInterface<std::tuple<Driver, std::size_t>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(HeldInputReleased, AtTheEndOfTheSession) {
  const bool direct = std::get<0>(GetParam()) == Driver::direct;
  const Ending& ending = endings()[std::get<1>(GetParam())];
  std::string token = pair_device(*_http, "Phone");
  std::string other = pair_device(*_http, "Tablet");
  WsClient ws;
  ASSERT_TRUE(ws.connect(_receiver->port(), "/ws/control?token=" + token));
  // A drag with Shift held: the right button comes and goes on its own, and
  // Shift is pressed twice under two of its names.
  ws.send_json({{"t", "btndown"}, {"btn", "left"}});
  ws.send_json({{"t", "btndown"}, {"btn", "right"}});
  ws.send_json({{"t", "btnup"}, {"btn", "right"}});
  ws.send_json({{"t", "keydown"}, {"key", "shift"}});
  ws.send_json({{"t", "move"}, {"dx", 30}, {"dy", 4}});
  ws.send_json({{"t", "keydown"}, {"key", "Shift_L"}});
  ws.send_json({{"t", "hello"}});
  ASSERT_TRUE(ws.read_json());

  ending.end(ws, *_http, *_receiver, token, other);
  // Where the receiver closes, the phone answers its close frame.
  if (!ws.closed()) ws.read_text(15s);
  if (std::string(ending.name) == "Shutdown") {
    EXPECT_EQ(_receiver->wait_exit(15s).value_or(-1), 0);
  } else {
    EXPECT_TRUE(_receiver->wait_for_log("Session telemetry: ", 30s));
  }

  const std::string shift = direct ? "key 160" : "key shift_l";
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"down left", "down right", "up right", "down " + shift,
                                      "down " + shift, "up " + shift, "up left"}));
  // No ending, the phone's bad message included, is a failure of the receiver.
  EXPECT_EQ(_receiver->stderr_text().find("ERROR  "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Endings, HeldInputReleased,
                         ::testing::Combine(::testing::Values(Driver::direct, Driver::fallback),
                                            ::testing::Range<std::size_t>(0, 7)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Driver::direct
                                                  ? "Direct"
                                                  : "Fallback") +
                                  endings()[std::get<1>(info.param)].name;
                         });

// A release of something not held goes out as before, and a click, key tap
// or combination of a held button or key lets it go for good: the end of the
// session releases nothing twice.
TEST_F(HeldInputTest, ReleasesOnlyWhatIsStillHeld) {
  start(Driver::direct);
  WsClient ws;
  ASSERT_TRUE(ws.connect(_receiver->port(), "/ws/control?token=" + pair_device(*_http)));
  for (const Json& message : std::vector<Json>{
           {{"t", "keyup"}, {"key", "a"}},
           {{"t", "btnup"}, {"btn", "middle"}},
           {{"t", "btndown"}},
           {{"t", "click"}, {"btn", "left"}},
           {{"t", "keydown"}, {"key", "ctrl"}},
           {{"t", "keypress"}, {"key", "ctrl_l"}},
           {{"t", "keydown"}, {"key", "alt"}},
           {{"t", "keycombo"}, {"keys", {"alt", "tab"}}},
           {{"t", "keydown"}, {"key", "nosuchkey"}},
       }) {
    ws.send_json(message);
  }
  ws.send_json({{"t", "hello"}});
  ASSERT_TRUE(ws.read_json());
  ws.close();
  ASSERT_TRUE(_receiver->wait_for_log("Session telemetry: "));
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"up key 65", "up middle",                      // not held
                                      "down left", "down left", "up left",           // click
                                      "down key 162", "down key 162", "up key 162",  // tap
                                      "down key 164", "down key 164", "down key 9",  // combo
                                      "up key 9", "up key 164"}));
}

}  // namespace
}  // namespace corvane::testing
