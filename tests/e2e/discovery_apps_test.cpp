// LAN discovery and the app launcher against the real receiver: UDP on
// loopback, the REST routes, the virtual journal and apps.json on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/lan_address.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/net.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/udp_phone.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Starts a receiver with its own data root, PATH, discovery port and journal, then acts as a
// phone: UDP datagrams for discovery, REST calls with a token for the app list. The files must be
// laid out before the process starts, so derived fixtures fill initial_apps_ and then call the
// base SetUp. Launches are read back from the journal and the stored list from apps.json, so a
// test can compare the reply with what was really done.
const std::string DIAMOND = "\xF0\x9F\x94\xB9";  // U+1F539
const std::string MEMO = "\xF0\x9F\x93\x9D";     // U+1F4DD

using Phone = UdpPhone;

void make_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // permissions change.
  std::ofstream(path, std::ios::binary) << "MZ";
  // This replaces the permissions: the owner may read, write and execute, and nobody else has
  // access.
  fs::permissions(path, fs::perms::owner_all);
}

// The receiver's data root is its LOCALAPPDATA and ends with a slash, so the
// catalogue's "%LOCALAPPDATA%\Discord\Update.exe" names a file
// "\Discord\Update.exe" in it; "calc.exe" lies in a folder on PATH.
class DiscoveryAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two programs are the ones the seeded list is expected to show, so they are in place
    // before the receiver starts.
    make_program(bin_ / "calc.exe");
    make_program(discord_);
    // An empty string leaves no file, and the receiver seeds its own list. "[]" is not empty, so
    // it writes a file holding an empty list.
    if (!initial_apps_.empty()) {
      // The stream does not create missing folders, so the write would fail without this.
      fs::create_directories(root_.path() / "Corvane");
      std::ofstream(root_.path() / "Corvane" / "apps.json", std::ios::binary) << initial_apps_;
    }
    ProcessOptions options;
    options.data_root = root_.path();
    options.env["LOCALAPPDATA"] = root_.path().string() + "/";
    options.env["APPDATA"] = std::nullopt;
    // bin_ comes first, so a search for calc.exe finds the test's copy.
    options.env["PATH"] = bin_.string() + ":/usr/bin:/bin";
    options.env["CORVANE_DISCOVERY_PORT"] = std::to_string(discovery_port_);
    options.env["CORVANE_VIRTUAL_JOURNAL"] = journal_.string();
    receiver_ = std::make_unique<ReceiverProcess>(options);
    http_ = std::make_unique<HttpClient>(receiver_->port());
    // Pairing goes through the running receiver, so it comes last. The token serves all authorised
    // calls of the test.
    token_ = pair_device(*http_);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  fs::path apps_file() const { return root_.path() / "Corvane" / "apps.json"; }

  // Reads the journal afresh on each call, one JSON record per line, and keeps only process
  // starts. If the file does not exist, the loop never runs and the result is empty.
  std::vector<Json> launches() const {
    std::vector<Json> out;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) {
      Json record = Json::parse(line);
      if (record.at("call") == "create_process") out.push_back(record);
    }
    return out;
  }

  Json apps() { return http_->get("/api/apps", bearer(token_)).json().at("apps"); }

  // Returns the first match, as names need not be unique. A missing name marks the test failed and
  // gives an empty id, which the receiver does not know.
  std::string id_of(const std::string& name) {
    for (const auto& app : apps()) {
      if (app.at("name") == name) return app.at("id").get<std::string>();
    }
    ADD_FAILURE() << "no app named " << name;
    return {};
  }

  // Passes the id on unchanged and leaves the reply unchecked, so that tests can send hostile ids
  // and expect refusals.
  HttpReply launch(const std::string& id) {
    return http_->post_json("/api/apps/launch", Json{{"id", id}}, bearer(token_));
  }

  // The reply to a request sent once the listener is bound.
  std::optional<std::string> discover(Phone& phone, const std::string& request) {
    // A datagram sent before the listener is bound is lost, so the request is repeated, for about
    // 5 s at most (50 tries of 100 ms). Answers to earlier tries may still arrive later.
    for (int attempt = 0; attempt < 50; ++attempt) {
      phone.send(discovery_port_, request);
      if (auto reply = phone.receive(100ms)) return reply;
    }
    return std::nullopt;
  }

  std::string initial_apps_;  // apps.json before start; empty: none
  TempDir root_;
  TempDir tools_;
  // Members are initialised in the order of declaration, so root_ and tools_ must stay above the
  // paths built from them.
  fs::path bin_ = tools_.path() / "bin";
  // On POSIX a backslash is an ordinary character, so everything after the slash is one file name
  // and the parent folder is the data root.
  fs::path discord_ = root_.path().string() + R"(/\Discord\Update.exe)";
  fs::path journal_ = tools_.path() / "journal.jsonl";
  int discovery_port_ = free_udp_port();
  // Declared after the temporary folders, so the process object is destroyed before the folders it
  // uses.
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
  std::string token_;
};

TEST_F(DiscoveryAppsTest, DiscoveryAnswersTheRequestAtTheSendersPort) {
  Phone phone;
  std::optional<std::string> reply = discover(phone, "DISCOVER_CORVANE\n");
  ASSERT_TRUE(reply.has_value());
  // Compared as text, not as parsed JSON, so the key order and the space after each colon and
  // comma are checked too.
  EXPECT_EQ(*reply, "{\"name\": \"" + platform::host_name() + "\", \"ip\": \"" + lan::get_lan_ip() +
                        "\", \"port\": " + std::to_string(receiver_->port()) +
                        ", \"version\": \"0.2.46\", \"app\": \"Corvane\"}");
  EXPECT_THAT(receiver_->stderr_text(),
              HasSubstr("receiver.discovery  Discovery server started on UDP port " +
                        std::to_string(discovery_port_)));

  // Datagrams are handled in order: once the second phone has its answer,
  // any answer to the first is already waiting.
  for (const std::string ignored : {"discover_corvane", "DISCOVER_CORVANE?"}) {
    Phone wrong;
    // Neither request may match: one differs in case, the other has an extra character. Only
    // surrounding white space is forgiven, as the newline above and the spaces below show.
    wrong.send(discovery_port_, ignored);
    Phone right;
    right.send(discovery_port_, "  DISCOVER_CORVANE  ");
    EXPECT_EQ(right.receive(3s), reply);
    // A zero timeout only looks at what has already arrived.
    EXPECT_EQ(wrong.receive(0ms), std::nullopt) << ignored;
  }
}

// Spoofed requests must not turn the responder into an amplifier: replies
// per source and overall are bounded per second, the rest dropped unseen.
TEST_F(DiscoveryAppsTest, DiscoveryRepliesAreLimitedPerSourceAndOverall) {
  constexpr int PER_SOURCE = 5;  // MAX_REPLIES_PER_SOURCE_PER_S
  constexpr int OVERALL = 100;   // MAX_REPLIES_PER_S
  Phone probe;
  // Makes sure the listener is bound, so that requests counted later are not lost. Its own replies
  // use up part of the current second's allowance, hence the pause before the flood.
  ASSERT_TRUE(discover(probe, "DISCOVER_CORVANE").has_value());
  // Every reply that is coming has come once the last request was answered
  // or dropped; half a second is ample on loopback.
  auto replies_to = [](Phone& phone) {
    int n = 0;
    while (phone.receive(0ms)) ++n;
    return n;
  };

  std::this_thread::sleep_for(1100ms);  // a new window
  Phone flooder;
  for (int i = 0; i < 50; ++i) flooder.send(discovery_port_, "DISCOVER_CORVANE");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(replies_to(flooder), PER_SOURCE);

  // Lets the flooder's replies drop out of the overall count, which would otherwise leave less
  // than 100 for the next step.
  std::this_thread::sleep_for(1100ms);
  std::vector<std::unique_ptr<Phone>> sources;
  // 2 * 100 / 5 gives 40 sources, and 5 requests from each make 200. No source exceeds its own
  // limit, so only the overall limit can hold the replies to 100.
  for (int i = 0; i < 2 * OVERALL / PER_SOURCE; ++i) {
    std::string address = "127.0.1." + std::to_string(i + 1);
    sources.push_back(std::make_unique<Phone>(address.c_str()));
    for (int k = 0; k < PER_SOURCE; ++k) sources.back()->send(discovery_port_, "DISCOVER_CORVANE");
  }
  std::this_thread::sleep_for(500ms);
  int total = 0;
  for (auto& phone : sources) total += replies_to(*phone);
  EXPECT_EQ(total, OVERALL);
  EXPECT_THAT(receiver_->stderr_text(), Not(HasSubstr("Discovery listen error")));
}

// A NUL ends a Windows path early ("evil.bat\0.exe" runs evil.bat), so
// control characters are refused when adding and never launched from the
// file.
TEST_F(DiscoveryAppsTest, PathsWithControlCharactersAreRefusedAndNeverLaunched) {
  // The explicit length keeps the bytes after the NUL, where a plain literal would end. The last
  // path holds U+0085 in UTF-8, a control character above the ASCII range, so testing for bytes
  // below 0x20 would miss it.
  for (const std::string& path : {std::string("x\0.exe", 6), std::string("C:\\a\x01.exe"),
                                  std::string("a\x7F.exe"), std::string("a\xC2\x85.exe")}) {
    auto reply =
        http_->post_json("/api/apps", Json{{"name", "Bad"}, {"path", path}}, bearer(token_));
    EXPECT_EQ(reply.status, 422) << reply.body;
    // The error location must point at the path field, which shows that the path, not the name,
    // was refused.
    EXPECT_EQ(reply.json()["detail"][0]["loc"], (Json{"body", "path"}));
  }
  EXPECT_THAT(read_file(apps_file()), Not(HasSubstr("Bad")));
}

// Puts the entries straight into apps.json, because the route for adding would refuse them. One
// has a NUL in its path, the other an ordinary path and a newline in its second argument. dump()
// writes both characters as escapes, so the file is still valid JSON.
class ControlCharacterCatalogueTest : public DiscoveryAppsTest {
 protected:
  void SetUp() override {
    initial_apps_ = Json::array({Json{{"id", "nulpath1"},
                                      {"name", "Nul"},
                                      {"path", std::string("/bin/true\0.exe", 14)}},
                                 Json{{"id", "ctrlarg1"},
                                      {"name", "Arg"},
                                      {"path", "/bin/true"},
                                      {"args", {"ok", "line\nbreak"}}}})
                        .dump();
    DiscoveryAppsTest::SetUp();
  }
};

TEST_F(ControlCharacterCatalogueTest, StoredEntriesWithControlCharactersAreNeverLaunched) {
  // The ids are known, yet the answer is the same as for an unknown one.
  for (const char* id : {"nulpath1", "ctrlarg1"}) {
    auto reply = launch(id);
    EXPECT_EQ(reply.status, 404) << reply.body;
    EXPECT_EQ(reply.json(), (Json{{"detail", "app_not_found"}}));
  }
  EXPECT_THAT(launches(), IsEmpty());
}

TEST_F(DiscoveryAppsTest, ListShowsTheSeededEntriesWithIdNameAndIconOnly) {
  Json list = apps();
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0].at("name"), "Calculator");
  EXPECT_EQ(list[1].at("name"), "Discord");
  // The path must not reach the phone. ElementsAre also fixes the order of the keys, which is not
  // alphabetical.
  for (const auto& app : list) {
    std::vector<std::string> keys;
    for (auto it = app.begin(); it != app.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("id", "name", "icon"));
  }
  auto refused = http_->get("/api/apps");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json(), (Json{{"detail", "invalid_token"}}));
}

TEST_F(DiscoveryAppsTest, AddingTheSamePathTwiceGivesTwoEntriesWithTheDefaultIcon) {
  std::string ids[2];
  for (auto& id : ids) {
    auto reply = http_->post_json("/api/apps", Json{{"name", "Tool"}, {"path", "/opt/tool"}},
                                  bearer(token_));
    ASSERT_EQ(reply.status, 200) << reply.body;
    Json body = reply.json();
    EXPECT_EQ(body.at("status"), "ok");
    EXPECT_EQ(body.at("app").at("icon"), DIAMOND);
    // Three members are id, name and icon, so the path is not echoed back.
    EXPECT_EQ(body.at("app").size(), 3u);
    id = body.at("app").at("id");
  }
  EXPECT_NE(ids[0], ids[1]);
  Json list = apps();
  // Two seeded entries and two added ones; the new ones go to the end in the order they were
  // added.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].at("id"), ids[0]);
  EXPECT_EQ(list[3].at("id"), ids[1]);

  std::string bytes = read_file(apps_file());
  // The icon closes the entry: no args key is written when none were given. Lines end in CR LF,
  // and the next check shows that no line break follows the final bracket.
  EXPECT_THAT(bytes,
              HasSubstr("\"path\": \"/opt/tool\",\r\n    \"icon\": \"" + DIAMOND + "\"\r\n  }"));
  EXPECT_EQ(bytes.back(), ']');
}

TEST_F(DiscoveryAppsTest, LaunchRecordsTheProgramAndItsArgumentVector) {
  auto reply = launch(id_of("Discord"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json(), (Json{{"status", "ok"}}));
  ASSERT_EQ(launch(id_of("Calculator")).status, 200);

  std::vector<Json> started = launches();
  ASSERT_EQ(started.size(), 2u);
  const std::string discord = discord_.string();
  EXPECT_EQ(started[0].at("application_name"), discord);
  // The first argument is the program's own path, followed by the arguments stored with the entry.
  EXPECT_EQ(started[0].at("argv"), Json::array({discord, "--processStart", "Discord.exe"}));
  EXPECT_EQ(started[0].at("command_line"), discord + " --processStart Discord.exe");
  EXPECT_EQ(started[0].at("creation_flags"), 0x208);
  // The entry holds the full path found through PATH, not the bare name, and without stored
  // arguments the vector has just this element.
  EXPECT_EQ(started[1].at("argv"), Json::array({(bin_ / "calc.exe").string()}));
  // Logged values from outside have their backslashes escaped.
  EXPECT_TRUE(receiver_->wait_for_log("Launched app: Discord (" + log::safe(discord) + ")"));
}

TEST_F(DiscoveryAppsTest, LaunchOfARemovedProgramAnswersNotFound) {
  // Deleted only after the receiver has started. The entry stays listed and keeps its id, so the
  // refusal comes from the launch finding no file; the log gives the path that the reply
  // withholds.
  fs::remove(bin_ / "calc.exe");
  auto reply = launch(id_of("Calculator"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.json(), (Json{{"detail", "app_not_found"}}));
  EXPECT_TRUE(receiver_->wait_for_log("App not found: " + (bin_ / "calc.exe").string()));
  EXPECT_THAT(launches(), IsEmpty());
}

TEST_F(DiscoveryAppsTest, IdsHoldingShellMetacharactersStartNothing) {
  const std::string marker = (tools_.path() / "pwned").string();
  const std::string calculator = id_of("Calculator");
  // Some ids would create the marker file if they ever reached a shell. Others are near misses: a
  // real id with text or a newline added, the program's name, a relative path and an empty string.
  // Only an exact id may match.
  const std::vector<std::string> ids = {"; touch " + marker,
                                        "$(touch " + marker + ")",
                                        "`touch " + marker + "`",
                                        calculator + " && touch " + marker,
                                        calculator + "\n",
                                        "| calc.exe",
                                        "calc.exe",
                                        "../bin/calc.exe",
                                        ""};
  for (const std::string& id : ids) {
    auto reply = launch(id);
    EXPECT_EQ(reply.status, 404) << id;
    EXPECT_EQ(reply.json(), (Json{{"detail", "app_not_found"}})) << id;
  }
  EXPECT_THAT(launches(), IsEmpty());
  // The journal shows starts made through the launcher; the marker would betray a command run some
  // other way.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(receiver_->wait_for_log("Launch blocked: unknown app id | calc.exe"));
}

// The token is checked first: a wrong one gets 401 whatever the body holds,
// and only a valid one lets the body be read (and refused with 422).
TEST_F(DiscoveryAppsTest, TokenIsCheckedBeforeTheBodyIsRead) {
  struct Case {
    std::string target;
    std::string body;
  };
  // Each body is wrong in its own way: missing fields, a wrong type, no JSON at all, or a number
  // too large for a double. Each is sent twice, first with a wrong token and then with the right
  // one.
  for (const Case& c : {Case{"/api/apps/launch", "{}"}, Case{"/api/apps/launch", R"({"id":5})"},
                        Case{"/api/apps/launch", "not json"}, Case{"/api/apps", R"({"name":"x"})"},
                        Case{"/api/apps", R"({"name":"x","path":"/p","icon":3})"},
                        Case{"/api/apps", R"({"name":"x","path":1e400})"}}) {
    HeaderList json_type = {{"Content-Type", "application/json"}};
    HeaderList wrong = bearer("wrong");
    // request() is given the raw body here, so the content type is added by hand beside the token.
    wrong.insert(wrong.end(), json_type.begin(), json_type.end());
    HeaderList right = bearer(token_);
    right.insert(right.end(), json_type.begin(), json_type.end());
    auto refused = http_->request("POST", c.target, wrong, c.body);
    EXPECT_EQ(refused.status, 401) << c.body;
    EXPECT_EQ(refused.body, R"({"detail":"invalid_token"})");
    EXPECT_EQ(http_->request("POST", c.target, right, c.body).status, 422) << c.body;
  }
  // Here the body and the id are valid, so the token alone must stop the launch.
  auto refused =
      http_->post_json("/api/apps/launch", Json{{"id", id_of("Calculator")}}, bearer("wrong"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_THAT(launches(), IsEmpty());
}

TEST_F(DiscoveryAppsTest, DeleteRemovesTheEntryAndAnswersNotFoundForAnUnknownId) {
  std::string id = id_of("Calculator");
  auto gone = http_->request("DELETE", "/api/apps/" + id, bearer(token_));
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.json(), (Json{{"status", "ok"}}));
  EXPECT_EQ(apps().size(), 1u);
  EXPECT_THAT(read_file(apps_file()), Not(HasSubstr("calc.exe")));

  // Deleting is not silently repeatable: the same id now answers 404. Without a token the answer
  // is 401 even though the entry is gone.
  auto again = http_->request("DELETE", "/api/apps/" + id, bearer(token_));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json(), (Json{{"detail", "app_not_found"}}));
  EXPECT_EQ(http_->request("DELETE", "/api/apps/" + id).status, 401);
}

// Starts from a list that exists but has no entries, so nothing is seeded and the file will hold
// only what the test adds. initial_apps_ must be set before the base SetUp writes the file and
// starts the receiver.
class EmptyCatalogueTest : public DiscoveryAppsTest {
 protected:
  void SetUp() override {
    initial_apps_ = "[]";
    DiscoveryAppsTest::SetUp();
  }
};

TEST_F(EmptyCatalogueTest, AppsFileHoldsTheAddedEntryInItsExactForm) {
  EXPECT_THAT(apps(), IsEmpty());
  auto reply = http_->post_json(
      "/api/apps", Json{{"name", "Notes"}, {"path", R"(C:\Windows\notepad.exe)"}, {"icon", MEMO}},
      bearer(token_));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The receiver chooses the id, so it is taken from the reply to build the expected text.
  std::string id = reply.json().at("app").at("id");
  EXPECT_EQ(read_file(apps_file()), "[\r\n  {\r\n    \"id\": \"" + id +
                                        "\",\r\n    \"name\": \"Notes\",\r\n    \"path\": "
                                        "\"C:\\\\Windows\\\\notepad.exe\",\r\n    \"icon\": \"" +
                                        MEMO + "\"\r\n  }\r\n]");
}

}  // namespace
}  // namespace corvane::testing
