// The clipboard messages against the real receiver on the virtual desktop:
// the phone's text reaches the clipboard (a journal line and the clipboard
// file the test reads like another program would) and is pasted with
// Ctrl+V after it is there; the PC's text comes back only when allowed and
// never when it is marked as a secret; the "Allow clipboard" settings file
// is honoured and its other members kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

constexpr std::size_t LIMIT = 256 * 1024;
constexpr int VK_CONTROL_LEFT = 0xA2;
constexpr int VK_V = 0x56;
constexpr int KEYEVENTF_KEYUP = 2;

class ClipboardTest : public ::testing::Test {
 protected:
  // `settings`: the settings.json the receiver finds at start (none: null).
  void start(const Json& settings = nullptr) {
    std::filesystem::create_directories(_data_root.path() / "Corvane");
    if (!settings.is_null()) {
      std::ofstream(_data_root.path() / "Corvane" / "settings.json") << settings.dump(2);
    }
    ProcessOptions options;
    options.data_root = _data_root.path();
    options.env["CORVANE_VIRTUAL_JOURNAL"] = journal_path().string();
    options.env["CORVANE_VIRTUAL_CLIPBOARD"] = clipboard_path().string();
    _receiver = std::make_unique<ReceiverProcess>(options);
    _http = std::make_unique<HttpClient>(_receiver->port());
    _token = pair_device(*_http);
    _ws = std::make_unique<WsClient>();
    ASSERT_TRUE(_ws->connect(_receiver->port(), "/ws/control?token=" + _token));
  }

  void TearDown() override {
    if (HasFailure() && _receiver) std::cerr << "receiver log:\n" << _receiver->stderr_text();
  }

  std::filesystem::path journal_path() const { return _files.path() / "journal.jsonl"; }
  std::filesystem::path clipboard_path() const { return _files.path() / "clipboard.json"; }

  // What another program of the desktop puts on the clipboard.
  void other_program_copies(const Json& content) {
    std::ofstream(clipboard_path()) << content.dump();
  }

  Json exchange(const Json& message) {
    _ws->send_json(message);
    auto reply = _ws->read_json();
    EXPECT_TRUE(reply) << "no reply to " << message.dump();
    return reply.value_or(Json());
  }

  std::vector<Json> journal(const std::string& call) const {
    std::vector<Json> lines;
    std::ifstream in(journal_path());
    for (std::string line; std::getline(in, line);) {
      Json record = Json::parse(line);
      if (call.empty() || record.at("call") == call) lines.push_back(record);
    }
    return lines;
  }

  TempDir _data_root;
  TempDir _files;
  std::unique_ptr<ReceiverProcess> _receiver;
  std::unique_ptr<HttpClient> _http;
  std::unique_ptr<WsClient> _ws;
  std::string _token;
};

TEST_F(ClipboardTest, TextFromThePhoneIsOnTheClipboardBeforeCtrlVPastesIt) {
  start();
  Json ack = exchange({{"t", "clipboard_set"}, {"text", "héllo wörld"}, {"paste", true}});
  EXPECT_EQ(ack, (Json{{"t", "clipboard_set_ack"}, {"length", 11}, {"pasted", true}}));

  // The journal: the clipboard first, then Ctrl down, V down, V up, Ctrl up.
  std::vector<Json> lines = journal("");
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0].at("call"), "clipboard_set");
  EXPECT_EQ(lines[0].at("text"), "héllo wörld");
  EXPECT_EQ(lines[0].at("sensitive"), false);
  std::vector<std::pair<int, bool>> keys;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].at("call"), "send_input");
    for (const Json& input : lines[i].at("inputs")) {
      keys.emplace_back(input.at("wVk").get<int>(),
                        (input.at("flags").get<int>() & KEYEVENTF_KEYUP) != 0);
    }
  }
  EXPECT_EQ(keys,
            (std::vector<std::pair<int, bool>>{
                {VK_CONTROL_LEFT, false}, {VK_V, false}, {VK_V, true}, {VK_CONTROL_LEFT, true}}));
  EXPECT_EQ(Json::parse(read_file(clipboard_path())).at("text"), "héllo wörld");

  // Without paste nothing is typed.
  ack = exchange({{"t", "clipboard_set"}, {"text", "second"}});
  EXPECT_EQ(ack.at("pasted"), false);
  EXPECT_EQ(journal("send_input").size(), lines.size() - 1);
  // The log tells of the transfers, never their text.
  EXPECT_TRUE(_receiver->wait_for_log("Clipboard set from the phone: 11 characters, pasted"));
  EXPECT_EQ(_receiver->stderr_text().find("wörld"), std::string::npos);
}

TEST_F(ClipboardTest, TheLimitIs256KiBAndTextOverItIsRefusedWithTheSessionGoingOn) {
  start();
  Json ack = exchange({{"t", "clipboard_set"}, {"text", std::string(LIMIT, 'a')}});
  EXPECT_EQ(ack.at("length"), LIMIT);
  Json refused = exchange({{"t", "clipboard_set"}, {"text", std::string(LIMIT + 1, 'a')}});
  EXPECT_EQ(refused.at("t"), "error");
  EXPECT_EQ(refused.at("code"), "clipboard_too_large");
  EXPECT_EQ(journal("clipboard_set").size(), 1U);
  EXPECT_EQ(exchange({{"t", "hello"}}).at("t"), "hello");
}

TEST_F(ClipboardTest, ReadingThePcClipboardIsOffUntilAllowed) {
  start();
  other_program_copies({{"text", "from the PC"}});
  EXPECT_EQ(exchange({{"t", "clipboard_get"}}), (Json{{"t", "clipboard"}, {"disabled", true}}));
  EXPECT_TRUE(journal("clipboard_read").empty()) << "the clipboard was not even looked at";
}

TEST_F(ClipboardTest, ThePcClipboardComesBackUnlessItIsMarkedAsASecret) {
  start({{"theme", "dark"}, {"clipboard", {{"pc_to_phone", true}}}});
  struct Case {
    const char* what;
    Json clipboard;  // null: the phone's own sensitive text
    Json reply;
  } cases[] = {
      {"another program's text",
       {{"text", "ünïcode ✓"}},
       {{"t", "clipboard"}, {"text", "ünïcode ✓"}}},
      {"a password manager's secret",
       {{"text", "hunter2"}, {"password_manager", true}},
       {{"t", "clipboard"}, {"withheld", true}}},
      {"nothing", Json::object(), {{"t", "clipboard"}, {"text", ""}}},
      {"the phone's sensitive text", nullptr, {{"t", "clipboard"}, {"withheld", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.clipboard.is_null()) {
      EXPECT_EQ(exchange({{"t", "clipboard_set"}, {"text", "s3cret"}, {"sensitive", true}}).at("t"),
                "clipboard_set_ack");
    } else {
      other_program_copies(c.clipboard);
    }
    EXPECT_EQ(exchange({{"t", "clipboard_get"}}), c.reply);
  }
  EXPECT_EQ(_receiver->stderr_text().find("hunter2"), std::string::npos);
  EXPECT_EQ(_receiver->stderr_text().find("s3cret"), std::string::npos);
}

TEST_F(ClipboardTest, PhoneToPcTurnedOffRefusesWithAReasonAndTouchesNothing) {
  start({{"clipboard", {{"phone_to_pc", false}}}});
  Json refused = exchange({{"t", "clipboard_set"}, {"text", "x"}, {"paste", true}});
  EXPECT_EQ(refused.at("code"), "clipboard_disabled");
  EXPECT_NE(refused.at("msg").get<std::string>().find("Allow clipboard"), std::string::npos);
  EXPECT_TRUE(journal("").empty());
}

// A clipboard that cannot be written or read is reported as such, never
// acknowledged, and Ctrl+V is not pressed over the old content.
TEST_F(ClipboardTest, AClipboardThatFailsIsReportedAndNothingIsPasted) {
  start({{"clipboard", {{"pc_to_phone", true}}}});
  std::filesystem::create_directory(clipboard_path());  // a folder: no file can go there
  Json refused = exchange({{"t", "clipboard_set"}, {"text", "x"}, {"paste", true}});
  EXPECT_EQ(refused.at("code"), "clipboard_failed");
  EXPECT_TRUE(journal("send_input").empty());
  std::filesystem::remove(clipboard_path());
  std::ofstream(clipboard_path()) << "not json";
  EXPECT_EQ(exchange({{"t", "clipboard_get"}}).at("code"), "clipboard_failed");
}

TEST_F(ClipboardTest, TextThatIsNotATextEndsTheSessionAsOtherWrongTypesDo) {
  start();
  _ws->send_json({{"t", "clipboard_set"}, {"text", 5}});
  EXPECT_FALSE(_ws->read_json());
  EXPECT_EQ(_ws->close_code(), 1007);
}

}  // namespace
}  // namespace corvane::testing
