// Keys sent as physical keys (`scan: true`) through the real receiver on the
// virtual desktop, whose journal shows each key record as injected.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// A key record as "vk/scan/flags" in hex, e.g. "57/11/8": flags 8 is the
// scan code, 1 the E0 prefix, 2 a release, 4 a character.
std::string key_record(const Json& record) {
  char text[32];
  std::snprintf(text, sizeof text, "%x/%x/%x", record.at("wVk").get<int>(),
                record.at("wScan").get<int>(), record.at("flags").get<int>());
  return text;
}

class PhysicalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _journal = _dir.path() / "journal.jsonl";
    ProcessOptions options;
    options.env["CORVANE_VIRTUAL_JOURNAL"] = _journal.string();
    _receiver = std::make_unique<ReceiverProcess>(options);
    _http = std::make_unique<HttpClient>(_receiver->port());
    _token = pair_device(*_http);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << _receiver->stderr_text();
  }

  // Every key record injected so far, in order.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    std::ifstream in(_journal);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      Json entry = Json::parse(line);
      if (entry.at("call") != "send_input") continue;
      for (const Json& record : entry.at("inputs")) {
        if (record.at("type") == 1) out.push_back(key_record(record));
      }
    }
    return out;
  }

  // Sends the messages, then waits until the session has handled them.
  void send_all(WsClient& ws, const std::vector<Json>& messages) {
    for (const Json& m : messages) ws.send_json(m);
    ws.send_json({{"t", "hello"}});
    ASSERT_TRUE(ws.read_json());
  }

  TempDir _dir;
  std::filesystem::path _journal;
  std::unique_ptr<ReceiverProcess> _receiver;
  std::unique_ptr<HttpClient> _http;
  std::string _token;
};

TEST_F(PhysicalKeysTest, EveryKeyMessageCarriesTheScanCodeAndTextStaysUnicode) {
  WsClient ws;
  ASSERT_TRUE(ws.connect(_receiver->port(), "/ws/control?token=" + _token));
  send_all(ws, {
                   {{"t", "keydown"}, {"key", "w"}, {"scan", true}},
                   {{"t", "keyup"}, {"key", "w"}, {"scan", true}},
                   {{"t", "keypress"}, {"key", "up"}, {"scan", true}},
                   {{"t", "keycombo"}, {"keys", {"ctrl", "c"}}, {"scan", true}},
                   {{"t", "keypress"}, {"key", "pause"}, {"scan", true}},
                   {{"t", "keypress"}, {"key", "up"}, {"scan", false}},
                   {{"t", "keypress"}, {"key", "up"}},
                   {{"t", "type"}, {"text", "w"}, {"scan", true}},
               });
  EXPECT_EQ(keys(), (std::vector<std::string>{
                        "57/11/8", "57/11/a",                        // W, the physical key
                        "26/48/9", "26/48/b",                        // Up, an E0 key
                        "a2/1d/8", "43/2e/8", "43/2e/a", "a2/1d/a",  // Ctrl+C
                        "13/0/0", "13/0/2",                          // Pause by virtual key
                        "26/0/0", "26/0/2", "26/0/0", "26/0/2",      // as before
                        "0/77/4", "0/77/6",                          // text as characters
                    }));
}

// A physical key held when the phone goes away comes up as the same
// physical key, so a game that saw it go down sees it released.
TEST_F(PhysicalKeysTest, AHeldPhysicalKeyIsReleasedAsOne) {
  WsClient ws;
  ASSERT_TRUE(ws.connect(_receiver->port(), "/ws/control?token=" + _token));
  send_all(ws, {{{"t", "keydown"}, {"key", "w"}, {"scan", true}},
                {{"t", "keydown"}, {"key", "space"}, {"scan", true}},
                {{"t", "keydown"}, {"key", "shift"}}});
  ws.drop();
  ASSERT_TRUE(_receiver->wait_for_log("Session telemetry: ", 30s));
  EXPECT_EQ(keys(), (std::vector<std::string>{"57/11/8", "20/39/8", "a0/0/0", "a0/0/2", "20/39/a",
                                              "57/11/a"}));
}

TEST_F(PhysicalKeysTest, AScanThatIsNotTrueOrFalseEndsTheSession) {
  for (const Json& scan : {Json("yes"), Json(1), Json(nullptr), Json::array()}) {
    for (const char* type : {"keypress", "keydown", "keyup", "keycombo"}) {
      WsClient ws;
      ASSERT_TRUE(ws.connect(_receiver->port(), "/ws/control?token=" + _token));
      ws.send_json({{"t", type}, {"key", "w"}, {"keys", {"w"}}, {"scan", scan}});
      EXPECT_FALSE(ws.read_text()) << type << " " << scan.dump();
      EXPECT_EQ(ws.close_code(), 1007) << type << " " << scan.dump();
      EXPECT_EQ(ws.close_reason().rfind("scan must be true or false", 0), 0) << ws.close_reason();
    }
  }
  EXPECT_EQ(keys(), std::vector<std::string>{}) << "nothing was pressed";
}

}  // namespace
}  // namespace corvane::testing
