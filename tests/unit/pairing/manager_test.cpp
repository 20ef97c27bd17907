/*
 * Checks how pairing codes turn into trusted devices, how those devices are kept in devices.json,
 * and what listeners are told along the way. Most tests build a PairingManager on a temporary data
 * folder with a clock that reads the fixture's now, change the time or the files, then compare
 * return values, file bytes and log messages. A restart is played by building a second manager on
 * the same folder, since loading happens in the constructor. Files must therefore be written
 * before the manager is made, and now must be set before the call that is to see it.
 */
#include "receiver/pairing/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "receiver/log.hpp"
#include "receiver/sha256.hpp"

namespace fs = std::filesystem;
using corvane::Json;
using corvane::sha256_hex;
using namespace corvane::pairing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The quarter second has an exact binary form, so sums with whole seconds are exact and time
// stamps can be compared with ==.
constexpr double T0 = 1700000000.25;
// The logger name as it stands between level and message, blanks included. If the log layout
// changes, this must change too, or messages() finds no records.
constexpr const char* TAG = " receiver.pairing.manager  ";

// Binary mode keeps the CRLF line ends as they are. A file that cannot be opened reads as an empty
// string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the next line builds a manager. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Changes only the last digit, with 9 wrapping to 0: "123459" becomes "123450". The result is
// still six digits, so it is refused for its value and not for its shape.
std::string wrong(const std::string& code) {
  std::string other = code;
  other.back() = other.back() == '9' ? '0' : static_cast<char>(other.back() + 1);
  return other;
}

std::vector<std::string> ids(const std::vector<TrustedDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.device_id);
  return out;
}

// Runs `fn` on a thread of its own; false when it has not returned in time
// (the thread is then left blocked, and what it uses must be leaked).
bool finishes_in_time(std::function<void()> fn) {
  // Shared with the thread, because after a timeout this function returns while the thread may
  // still go on to set the promise.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Detached, since joining a deadlocked thread would hang the whole test run. An exception out of
  // fn would end the process, so fn must not throw.
  std::thread([fn = std::move(fn), done] {
    fn();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Gives each test a data folder of its own and captures the log in log_. Managers are made by the
// tests themselves, so that files can be put in place first and several managers can follow each
// other on one folder.
class PairingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the unique name over the X characters, so it needs a buffer it may change
    // and not a constant.
    std::string pattern = (fs::temp_directory_path() / "corvane-pairing-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "Corvane";
    fs::create_directories(data_);
    corvane::log::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
  }

  void TearDown() override {
    // Takes logging off log_ before that stream is destroyed with the fixture.
    corvane::log::setup_logging();
    // With an error code, a failed clean-up does not throw out of TearDown().
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  WallClock clock() {
    // Reads now at each call, so a test can move the time under a manager that already exists. The
    // lambda holds this, so it must not be used after the fixture is gone.
    return [this] { return now; };
  }

  // Runs a full pairing at the current time. It generates a new code, so a code that was pending
  // before is replaced. On failure the test is marked failed but goes on with an empty token.
  std::string pair(PairingManager& m, const std::string& name = "Phone") {
    auto token = m.verify_code(m.generate_code().code, name);
    EXPECT_TRUE(token.has_value());
    return token.value_or("");
  }

  // Lets one test run many cases from the same start. The log is emptied too, so messages() shows
  // only what the current case did.
  void clean_data_dir() {
    fs::remove_all(data_);
    fs::create_directories(data_);
    log_.str("");
  }

  // Each record of this module as "LEVEL message"; continuation lines of a
  // record are joined to it with "\n".
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::istringstream in(log_.str());
    std::string line;
    bool ours = false;
    while (std::getline(in, line)) {
      auto pos = line.find(TAG);
      if (pos == std::string::npos) {
        // Details of a failure follow their record on lines of their own, without the logger name.
        // They are joined to the last record found, and lines before the first record are dropped.
        if (ours) out.back() += "\n" + line;
        continue;
      }
      // What stands before the tag ends in the level, padded with blanks. The padding is cut
      // first, then the last word is taken: a prefix ending in "INFO   " gives "INFO".
      std::string prefix = line.substr(0, pos);
      prefix.erase(prefix.find_last_not_of(' ') + 1);
      ours = true;
      out.push_back(prefix.substr(prefix.rfind(' ') + 1) + " " +
                    line.substr(pos + std::strlen(TAG)));
    }
    return out;
  }

  // Compares whole messages, level included. A record with continuation lines does not match its
  // first line alone.
  bool logged(const std::string& message) const {
    auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }

  fs::path devices_file() const { return data_ / "devices.json"; }
  fs::path session_file() const { return data_ / "session.json"; }
  Json devices_on_disk() const { return Json::parse(read_bytes(devices_file())); }

  double now = T0;
  fs::path root_;
  fs::path data_;
  std::ostringstream log_;
};

TEST_F(PairingManagerTest, CodesAreSixDigitsAndNeverLogged) {
  PairingManager m(data_, clock());
  for (int i = 0; i < 100; ++i) {
    PairingCode code = m.generate_code();
    ASSERT_THAT(code.code, MatchesRegex("[0-9]{6}"));
    EXPECT_EQ(code.created_at, T0);
    EXPECT_EQ(code.expires_at, T0 + 300);
    EXPECT_EQ(code.attempts, 0);
    // The log is not emptied in this loop, so each code is also looked for in the records of the
    // rounds before.
    for (const auto& message : messages()) EXPECT_THAT(message, Not(HasSubstr(code.code)));
  }
  EXPECT_TRUE(logged("INFO New pairing code generated (expires in 300s)"));
}

TEST_F(PairingManagerTest, CodeIsValidAtThreeHundredSecondsAndExpiredAfter) {
  PairingManager m(data_, clock());
  // Both sides of the limit: at 300 seconds the code still pairs, at 301 it is refused as expired.
  for (double age : {300.0, 301.0}) {
    SCOPED_TRACE(age);
    log_.str("");
    // The code has to be made at T0 again, as the round before left the time at the age it tested.
    now = T0;
    std::string code = m.generate_code().code;
    log_.str("");
    now = T0 + age;
    auto token = m.verify_code(code);
    if (age <= 300) {
      EXPECT_TRUE(token.has_value());
      continue;
    }
    EXPECT_FALSE(token.has_value());
    EXPECT_THAT(messages(), ElementsAre("WARNING Code verification failed: code expired"));
    // The expired code was discarded by the first try, so a second try finds nothing pending.
    EXPECT_FALSE(m.verify_code(code).has_value());
    EXPECT_TRUE(logged("WARNING Code verification failed: no pending code"));
  }
}

// Five wrong tries use up the code. The sixth fails even with the right digits and discards the
// code, so the seventh gets a different message.
TEST_F(PairingManagerTest, SixthVerificationFailsWithoutComparing) {
  PairingManager m(data_, clock());
  std::string code = m.generate_code().code;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FALSE(m.verify_code(wrong(code)).has_value());
    EXPECT_TRUE(logged("WARNING Code verification failed: wrong code (attempt " +
                       std::to_string(i) + "/5)"));
  }
  EXPECT_FALSE(m.verify_code(code).has_value());
  EXPECT_TRUE(logged("WARNING Code verification failed: too many attempts (6)"));
  EXPECT_FALSE(m.verify_code(code).has_value());
  EXPECT_TRUE(logged("WARNING Code verification failed: no pending code"));
  EXPECT_THAT(m.devices(), IsEmpty());
  // Nothing was paired, so nothing was saved.
  EXPECT_FALSE(fs::exists(devices_file()));
}

// The attempts belong to the code and not to the manager. After five misses on the first code, the
// second still allows four misses and then succeeds on its fifth verification.
TEST_F(PairingManagerTest, NewCodeStartsWithNoAttempts) {
  PairingManager m(data_, clock());
  std::string first = m.generate_code().code;
  for (int i = 0; i < 5; ++i) m.verify_code(wrong(first));
  std::string second = m.generate_code().code;
  for (int i = 0; i < 4; ++i) m.verify_code(wrong(second));
  EXPECT_TRUE(m.verify_code(second).has_value());
}

// A submission of the wrong shape takes the same path as a wrong code and costs one attempt. There
// is no separate error for it.
TEST_F(PairingManagerTest, MalformedSubmissionsAreWrongAttempts) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> submit;
  };
  const std::vector<Case> cases = {
      {"leading blank", [](const std::string& c) { return " " + c; }},
      {"trailing blank", [](const std::string& c) { return c + " "; }},
      {"too short", [](const std::string& c) { return c.substr(0, 5); }},
      {"too long", [](const std::string& c) { return c + "0"; }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"non-ASCII, six bytes", [](const std::string& c) { return c.substr(0, 4) + "\xc3\xa9"; }},
      {"full-width digits",
       [](const std::string& c) {
         // Each digit becomes the three bytes of its full-width form: '0' ends in 0x90 and '7' in
         // 0x97. It looks like the right code but is 18 bytes long.
         std::string out;
         for (char d : c) out += std::string("\xef\xbc") + static_cast<char>('\x90' + (d - '0'));
         return out;
       }},
  };
  PairingManager m(data_, clock());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.str("");
    // Each case gets a new code, which is why the count is at attempt 1 every time although one
    // manager serves them all.
    std::string code = m.generate_code().code;
    EXPECT_FALSE(m.verify_code(c.submit(code)).has_value());
    EXPECT_THAT(messages(),
                ElementsAre("INFO New pairing code generated (expires in 300s)",
                            "WARNING Code verification failed: wrong code (attempt 1/5)"));
  }
}

TEST_F(PairingManagerTest, SuccessfulPairingTrustsTheDeviceAndStoresOnlyTheDigest) {
  PairingManager m(data_, clock());
  std::string code = m.generate_code().code;
  auto token = m.verify_code(code, "Pixel 8");
  ASSERT_TRUE(token.has_value());
  // 43 characters of unpadded URL-safe base64 carry 32 bytes: 256 bits at 6 bits each take 42.7
  // characters, rounded up.
  EXPECT_THAT(*token, MatchesRegex("[A-Za-z0-9_-]{43}"));

  auto devices = m.devices();
  ASSERT_EQ(devices.size(), 1u);
  const TrustedDevice& d = devices[0];
  EXPECT_THAT(d.device_id, MatchesRegex("[0-9a-f]{12}"));
  EXPECT_EQ(d.token_sha256, sha256_hex(*token));
  EXPECT_EQ(d.name, "Pixel 8");
  EXPECT_EQ(d.created_at, T0);
  EXPECT_EQ(d.last_seen, T0);
  // 30 days of 86400 seconds, which the log message below gives as "30d".
  EXPECT_EQ(d.expires_at, T0 + 2592000);

  std::string file = read_bytes(devices_file());
  // The file is exactly what serialize_devices() makes of the devices in memory, so later tests
  // can use it for the expected bytes.
  EXPECT_EQ(file, serialize_devices(devices));
  EXPECT_THAT(file, Not(HasSubstr(*token)));
  EXPECT_TRUE(
      logged("INFO Pairing successful: 'Pixel 8' (id=" + d.device_id + ", expires in 30d)"));
  EXPECT_THAT(log_.str(), Not(HasSubstr(*token)));
  EXPECT_THAT(log_.str(), Not(HasSubstr(code)));

  EXPECT_TRUE(m.validate_token(*token));
  EXPECT_FALSE(m.validate_token(*token + "x"));
  EXPECT_FALSE(m.validate_token(""));
  // The digest in the file is not accepted in place of the token it was made from.
  EXPECT_FALSE(m.validate_token(d.token_sha256));
  // A code pairs one device. Using it again finds nothing pending.
  EXPECT_FALSE(m.verify_code(code).has_value());
  EXPECT_TRUE(logged("WARNING Code verification failed: no pending code"));
}

// Pins the file format byte by byte: two-blank indents, CRLF between lines, no newline at the end,
// and a fixed order of keys. An empty list is just "[]".
TEST(PairingDevicesFile, Bytes) {
  const std::string digest(64, 'a');
  TrustedDevice phone{"0123456789ab", digest,        "Zo\xc3\xab \xf0\x9f\x93\xb1",
                      1700000000.25,  1702592000.25, 0.0};
  // The name needs four kinds of escape: quote, backslash, newline and a control character. 0.1 +
  // 0.2 must be written with all the digits that bring back the same double, and whole numbers
  // keep their ".0".
  TrustedDevice odd{"ba9876543210", digest,       "a\"b\\c\nd\x01",
                    1700000000.0,   1702592000.0, 0.1 + 0.2};
  struct Case {
    const char* what;
    std::vector<TrustedDevice> devices;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty list", {}, "[]"},
      {"escapes, CRLF, doubles",
       {phone, odd},
       "[\r\n"
       "  {\r\n"
       "    \"device_id\": \"0123456789ab\",\r\n"
       "    \"token_sha256\": \"" +
           digest +
           "\",\r\n"
           "    \"name\": \"Zo\\u00eb \\ud83d\\udcf1\",\r\n"
           "    \"created_at\": 1700000000.25,\r\n"
           "    \"expires_at\": 1702592000.25,\r\n"
           "    \"last_seen\": 0.0\r\n"
           "  },\r\n"
           "  {\r\n"
           "    \"device_id\": \"ba9876543210\",\r\n"
           "    \"token_sha256\": \"" +
           digest +
           "\",\r\n"
           "    \"name\": \"a\\\"b\\\\c\\nd\\u0001\",\r\n"
           "    \"created_at\": 1700000000.0,\r\n"
           "    \"expires_at\": 1702592000.0,\r\n"
           "    \"last_seen\": 0.30000000000000004\r\n"
           "  }\r\n"
           "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(serialize_devices(c.devices), c.bytes);
  }
}

// A valid entry that has not expired at T0. Its token is the id itself, as the digest is taken
// from it, and its last_seen is T0 - 5, which the loading test shows as 1699999995 with the
// fraction cut off.
Json stored(const std::string& id) {
  return Json{{"device_id", id},       {"token_sha256", sha256_hex(id)}, {"name", "N " + id},
              {"created_at", T0 - 10}, {"expires_at", T0 + 1000},        {"last_seen", T0 - 5}};
}

// Takes the entry by value, so the caller's copy stays whole and calls can be nested to drop
// several keys. A key that is not there is ignored.
Json without(Json entry, const char* key) {
  entry.erase(key);
  return entry;
}

// Replaces the value or adds the key if it is missing. Giving the key a value of another type is
// how the malformed entries are made.
Json with(Json entry, const char* key, Json value) {
  entry[key] = std::move(value);
  return entry;
}

// An expired entry is left out quietly, a malformed one with a warning, and neither stops the
// entries around it from loading. A file that cannot be parsed, or that holds a number at the top,
// fails as a whole. An empty object or string counts as an empty list.
TEST_F(PairingManagerTest, LoadingRules) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> devices;  // "id name last_seen"
    int loaded;                        // -1: the loading fails
    std::vector<std::string> skipped;  // "position: reason", one warning each
  };
  auto list = [](std::initializer_list<Json> entries) { return Json(entries).dump(); };
  const std::vector<Case> cases = {
      {"entry without expires_at is skipped as expired",
       list({stored("a"), without(stored("b"), "expires_at"), stored("c")}),
       {"a N a 1699999995", "c N c 1699999995"},
       2,
       {}},
      {"expired entry is skipped, one expiring now is kept",
       list({with(stored("a"), "expires_at", T0 - 1), with(stored("b"), "expires_at", T0)}),
       {"b N b 1699999995"},
       1,
       {}},
      {"name and last_seen take defaults",
       list({without(without(stored("a"), "name"), "last_seen")}),
       {"a Unknown Device 0"},
       1,
       {}},
      {"numeric device_id first",
       list({with(stored("a"), "device_id", 7), stored("b"), stored("c"), stored("d")}),
       {"b N b 1699999995", "c N c 1699999995", "d N d 1699999995"},
       3,
       {"1 of 4: 'device_id' is not a string"}},
      {"numeric device_id in the middle",
       list({stored("a"), with(stored("b"), "device_id", 7), stored("c"), stored("d")}),
       {"a N a 1699999995", "c N c 1699999995", "d N d 1699999995"},
       3,
       {"2 of 4: 'device_id' is not a string"}},
      {"numeric device_id last",
       list({stored("a"), stored("b"), stored("c"), with(stored("d"), "device_id", 7)}),
       {"a N a 1699999995", "b N b 1699999995", "c N c 1699999995"},
       3,
       {"4 of 4: 'device_id' is not a string"}},
      {"entry without device_id",
       list({stored("a"), without(stored("b"), "device_id"), stored("c")}),
       {"a N a 1699999995", "c N c 1699999995"},
       2,
       {"2 of 3: 'device_id' is missing"}},
      {"element that is not an object, and one without created_at",
       list({stored("a"), 5, stored("c"), without(stored("d"), "created_at")}),
       {"a N a 1699999995", "c N c 1699999995"},
       2,
       {"2 of 4: not an object", "4 of 4: 'created_at' is missing"}},
      {"token_sha256 that is not a string",
       list({stored("a"), with(stored("b"), "token_sha256", 5), stored("c")}),
       {"a N a 1699999995", "c N c 1699999995"},
       2,
       {"2 of 3: 'token_sha256' is not a string"}},
      {"expires_at that is not a number",
       list({stored("a"), with(stored("b"), "expires_at", "soon")}),
       {"a N a 1699999995"},
       1,
       {"2 of 2: 'expires_at' is not a number"}},
      {"truncated file", "[{\"device_id\": ", {}, -1, {}},
      {"truncated file with a plain token",
       "[{\"device_id\": \"a\", \"token\": \"SECRET-TOKEN",
       {},
       -1,
       {}},
      {"top-level number", "5", {}, -1, {}},
      {"top-level empty object", "{}", {}, 0, {}},
      {"top-level empty string", "\"\"", {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A devices.json.bad left by one case would spoil the check for it in the next.
    clean_data_dir();
    write_bytes(devices_file(), c.file);
    PairingManager m(data_, clock());
    std::vector<std::string> got;
    for (const auto& d : m.devices()) {
      // Cut to whole seconds, so the expected strings need no fraction.
      got.push_back(d.device_id + " " + d.name + " " +
                    std::to_string(static_cast<long long>(d.last_seen)));
    }
    EXPECT_EQ(got, c.devices);
    auto all = messages();
    // The original is set aside only when something in it could not be read. Entries that are
    // merely expired do not count.
    const bool keeps_copy = c.loaded < 0 || !c.skipped.empty();
    if (c.loaded >= 0) {
      std::vector<std::string> want;
      for (const auto& s : c.skipped) {
        // Splits at the first colon to put the file name in between: "2 of 4: not an object"
        // becomes "Skipped entry 2 of 4 in devices.json: not an object".
        const auto colon = s.find(':');
        want.push_back("WARNING Skipped entry " + s.substr(0, colon) + " in devices.json" +
                       s.substr(colon));
      }
      // The order matters to the comparison below: first the skipped entries in file order, then
      // the count, then the note about the copy.
      want.push_back("INFO Loaded " + std::to_string(c.loaded) + " trusted device(s) from disk");
      if (keeps_copy) want.push_back("WARNING Kept the original devices.json as devices.json.bad");
      EXPECT_EQ(all, want);
    } else {
      // The details say what failed, never what the file holds; the original
      // bytes are kept before any save can replace them.
      ASSERT_EQ(all.size(), 2u);
      EXPECT_THAT(all[0], StartsWith("WARNING Failed to load devices from disk\n"));
      // Some detail must follow the first line. Without this, the two checks after it would also
      // pass for an empty explanation.
      EXPECT_GT(all[0].size(), std::string("WARNING Failed to load devices from disk\n").size());
      EXPECT_THAT(all[0], Not(HasSubstr("SECRET")));
      EXPECT_THAT(all[0], Not(HasSubstr("device_id\":")));
      EXPECT_EQ(all[1], "WARNING Kept the original devices.json as devices.json.bad");
    }
    EXPECT_EQ(fs::exists(data_ / "devices.json.bad"), keeps_copy);
    if (keeps_copy) EXPECT_EQ(read_bytes(data_ / "devices.json.bad"), c.file);
    // None of these cases has a plain token to convert, so loading has no reason to save.
    EXPECT_EQ(read_bytes(devices_file()), c.file) << "loading wrote the file";
  }
}

// The entry that cannot be read is lost from devices.json at the next save, but its neighbours are
// not, and the copy still holds all four.
TEST_F(PairingManagerTest, DevicesAroundABadEntrySurviveTheNextSave) {
  const std::string original =
      Json::array({stored("a"), with(stored("b"), "device_id", 7), stored("c"), stored("d")})
          .dump();
  write_bytes(devices_file(), original);
  {
    PairingManager m(data_, clock());
    // Pairing forces a save, which writes the list in memory over the original file.
    pair(m);
  }
  std::vector<std::string> ids;
  for (const auto& entry : devices_on_disk()) ids.push_back(entry["device_id"].get<std::string>());
  ASSERT_EQ(ids.size(), 4u);  // a, c, d and the new device
  // Loaded devices keep their order, and the new one goes to the end.
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
            (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(read_bytes(data_ / "devices.json.bad"), original);
  // The saved file loads whole at the next start.
  PairingManager again(data_, clock());
  EXPECT_EQ(again.devices().size(), 4u);
}

// Entry a has only a plain token and entry b has neither token nor digest. Converting a makes the
// constructor save at once and drop b from the file, so the copy must be made before that save.
TEST_F(PairingManagerTest, PlainTokenBesideABadEntryIsRewrittenAsItsDigest) {
  const std::string original =
      Json::array({with(without(stored("a"), "token_sha256"), "token", "plain"),
                   without(stored("b"), "token_sha256")})
          .dump();
  write_bytes(devices_file(), original);
  PairingManager m(data_, clock());
  // Read while nothing but the constructor has run, so the rewrite cannot come from a later call.
  const auto on_disk = devices_on_disk();
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0]["token_sha256"], sha256_hex("plain"));
  EXPECT_EQ(read_bytes(data_ / "devices.json.bad"), original);
}

TEST_F(PairingManagerTest, LeftoversOfInterruptedSavesGoAtLoadAndSave) {
  // Only the exact prefix followed by digits alone counts as a leftover. The names below are near
  // misses: no digits, a letter before the digit, another suffix, and another file's leftover.
  const std::vector<std::string> leftovers = {"devices.json.tmp1", "devices.json.tmp834207"};
  const std::vector<std::string> kept = {"devices.json.tmp", "devices.json.tmpx1",
                                         "devices.json.bad", "other.json.tmp12"};
  for (const auto& name : leftovers) write_bytes(data_ / name, "[");
  for (const auto& name : kept) write_bytes(data_ / name, "[");
  {
    PairingManager m(data_, clock());  // no devices.json: loading only looks
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(data_ / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(data_ / name)) << name;
    write_bytes(data_ / "devices.json.tmp77", "[");  // a crash while running
    // Saving clears leftovers as well, so one that appears while the manager runs does not have to
    // wait for the next start.
    pair(m);
    EXPECT_FALSE(fs::exists(data_ / "devices.json.tmp77"));
  }
}

TEST_F(PairingManagerTest, PlainTokenIsAcceptedAndOnlyItsDigestStaysOnDisk) {
  Json entry = with(without(stored("a"), "token_sha256"), "token", "old-plain-token");
  write_bytes(devices_file(), Json::array({entry}).dump());
  {
    PairingManager m(data_, clock());
    // The constructor has already replaced the plain token with its digest, before any token is
    // checked.
    std::string file = read_bytes(devices_file());
    EXPECT_EQ(file, serialize_devices(m.devices()));
    EXPECT_THAT(file, Not(HasSubstr("old-plain-token")));
    EXPECT_THAT(file, Not(HasSubstr("\"token\"")));
    EXPECT_THAT(file, HasSubstr(sha256_hex("old-plain-token")));
    EXPECT_TRUE(m.validate_token("old-plain-token"));
  }
  // This manager has only the digest to go by, and the client's old token must still match it.
  PairingManager restarted(data_, clock());
  EXPECT_TRUE(restarted.validate_token("old-plain-token"));
}

// A legacy session is taken over only when there is no devices.json. It is deleted once it has
// been taken over or found expired, and left in place when it could not be read or was not looked
// at.
TEST_F(PairingManagerTest, LegacySessionTakeOver) {
  const Json valid = {
      {"token", "legacy-token"}, {"created_at", T0 - 100}, {"expires_at", T0 + 100}};
  struct Case {
    const char* what;
    std::string session;
    // No value means that devices.json does not exist. That differs from "[]", an existing list
    // without devices, which blocks the take-over.
    std::optional<std::string> devices_before;
    bool taken_over;
    bool session_stays;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"valid session",
       valid.dump(),
       std::nullopt,
       true,
       false,
       {"INFO Migrated legacy session to devices.json"}},
      {"expired session", with(valid, "expires_at", T0 - 1).dump(), std::nullopt, false, false, {}},
      {"session expiring now",
       with(valid, "expires_at", T0).dump(),
       std::nullopt,
       false,
       false,
       {}},
      {"not JSON",
       "not json",
       std::nullopt,
       false,
       true,
       {"WARNING Failed to migrate legacy session"}},
      {"no token",
       without(valid, "token").dump(),
       std::nullopt,
       false,
       true,
       {"WARNING Failed to migrate legacy session"}},
      {"devices.json exists",
       valid.dump(),
       "[]",
       false,
       true,
       {"INFO Loaded 0 trusted device(s) from disk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clean_data_dir();
    write_bytes(session_file(), c.session);
    if (c.devices_before) write_bytes(devices_file(), *c.devices_before);
    PairingManager m(data_, clock());

    auto all = messages();
    ASSERT_EQ(all.size(), c.log.size());
    // Only the start is compared, because the failure messages carry details on further lines.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_THAT(all[i], StartsWith(c.log[i]));
    EXPECT_EQ(fs::exists(session_file()), c.session_stays);
    auto devices = m.devices();
    if (!c.taken_over) {
      EXPECT_THAT(devices, IsEmpty());
      // A session that is not taken over must not create devices.json. An empty one would block a
      // later take-over.
      EXPECT_EQ(fs::exists(devices_file()), c.devices_before.has_value());
      continue;
    }
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_THAT(devices[0].device_id, MatchesRegex("[0-9a-f]{12}"));
    EXPECT_EQ(devices[0].name, "Legacy Device");
    EXPECT_EQ(devices[0].created_at, T0 - 100);
    // The session keeps its own expiry instead of getting a new 30 days. One that expires exactly
    // now is refused, unlike a device entry, which is still valid at that instant.
    EXPECT_EQ(devices[0].expires_at, T0 + 100);
    EXPECT_EQ(devices[0].last_seen, 0.0);
    EXPECT_EQ(read_bytes(devices_file()), serialize_devices(devices));
    EXPECT_TRUE(m.validate_token("legacy-token"));
  }
}

// When devices.json cannot be written, session.json is the only record of the
// device, so it must survive for the next start to try again.
TEST_F(PairingManagerTest, LegacySessionStaysWhenTheDevicesCannotBeSaved) {
  // Plays a failed save and then a second start. The first manager serves the device from memory
  // and leaves session.json alone. Once the obstacle is gone, the next start takes the session
  // over again and only then deletes it.
  write_bytes(session_file(),
              Json{{"token", "legacy-token"}, {"created_at", T0}, {"expires_at", T0 + 100}}.dump());
  fs::create_directory(devices_file());  // a rename cannot replace a directory
  {
    PairingManager m(data_, clock());
    auto all = messages();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_THAT(all[0], StartsWith("WARNING Failed to save devices to disk\n"));
    EXPECT_TRUE(fs::exists(session_file()));
    // The failed save does not undo the take-over in memory, so the device works until the
    // restart.
    EXPECT_TRUE(m.validate_token("legacy-token"));

    log_.str("");
    std::string token = pair(m);  // a failed save costs nothing in memory
    EXPECT_TRUE(m.validate_token(token));
    EXPECT_THAT(messages(), Contains(StartsWith("WARNING Failed to save devices to disk\n")));
  }
  // With the directory gone there is no devices.json at all, which is the condition for the
  // take-over to run again.
  fs::remove(devices_file());
  PairingManager restarted(data_, clock());
  EXPECT_FALSE(fs::exists(session_file()));
  EXPECT_EQ(read_bytes(devices_file()), serialize_devices(restarted.devices()));
  EXPECT_TRUE(restarted.validate_token("legacy-token"));
}

// Each of these calls must prune by itself, so each gets a new manager and an empty folder. The
// file is checked directly, since calling devices() to look would prune as well.
TEST_F(PairingManagerTest, PruningRemovesExpiredDevicesAndSaves) {
  const std::vector<std::pair<const char*, std::function<void(PairingManager&)>>> pruners = {
      {"devices", [](PairingManager& m) { m.devices(); }},
      {"is_paired", [](PairingManager& m) { m.is_paired(); }},
      {"validate_token", [](PairingManager& m) { m.validate_token("unknown"); }},
  };
  for (const auto& [what, prune] : pruners) {
    SCOPED_TRACE(what);
    clean_data_dir();
    now = T0;
    PairingManager m(data_, clock());
    std::string old_token = pair(m, "old");
    now = T0 + 100;
    pair(m, "new");

    // The old device expires at exactly this time and the new one 100 seconds later. At the
    // instant itself nothing is removed, and nothing is logged.
    now = T0 + TOKEN_EXPIRY_S;  // the older one expires now: still valid
    log_.str("");
    prune(m);
    EXPECT_EQ(devices_on_disk().size(), 2u);
    EXPECT_THAT(messages(), IsEmpty());

    // One second later only the old device is past its expiry.
    now += 1;
    prune(m);
    EXPECT_THAT(messages(), ElementsAre("INFO Pruned 1 expired device(s)"));
    Json disk = devices_on_disk();
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0]["name"], "new");
    EXPECT_FALSE(m.validate_token(old_token));
  }
}

TEST_F(PairingManagerTest, RevokeDevice) {
  PairingManager m(data_, clock());
  std::string first = pair(m, "first");
  std::string second = pair(m, "second");
  auto before = m.devices();
  const std::string id = before[0].device_id;

  EXPECT_TRUE(m.revoke_device(id));
  EXPECT_TRUE(logged("INFO Device revoked: " + id));
  // Only the device with this id goes. The other keeps its place and its token.
  EXPECT_EQ(ids(m.devices()), std::vector<std::string>{before[1].device_id});
  EXPECT_EQ(read_bytes(devices_file()), serialize_devices(m.devices()));
  EXPECT_FALSE(m.validate_token(first));
  EXPECT_TRUE(m.validate_token(second));

  log_.str("");
  EXPECT_FALSE(m.revoke_device(id));
  // Eleven of the twelve characters: an id has to match in full, not by its beginning.
  EXPECT_FALSE(m.revoke_device(id.substr(0, 11)));
  // A revocation that finds no device returns false and leaves no record.
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(PairingManagerTest, RevokeAllCountsUnprunedDevicesAndWritesEmptyList) {
  PairingManager m(data_, clock());
  // Even with no devices the file is written, so afterwards there is a devices.json holding an
  // empty list.
  EXPECT_EQ(m.revoke_all(), 0);
  EXPECT_EQ(read_bytes(devices_file()), "[]");
  EXPECT_TRUE(logged("INFO All 0 device(s) revoked"));

  std::string token = pair(m);
  pair(m);
  m.set_ws_connected(true);
  std::string code = m.generate_code().code;
  now = T0 + TOKEN_EXPIRY_S + 1;  // both expired, neither pruned yet
  // Both devices are counted although they have expired, because revoking does not prune first.
  EXPECT_EQ(m.revoke_all(), 2);
  EXPECT_TRUE(logged("INFO All 2 device(s) revoked"));
  EXPECT_EQ(read_bytes(devices_file()), "[]");
  EXPECT_FALSE(m.validate_token(token));
  EXPECT_TRUE(m.is_ws_connected());
  // The code was made at T0 and would be expired by now. Turning the clock back shows that
  // revoke_all() left it pending.
  now = T0;
  EXPECT_TRUE(m.verify_code(code).has_value()) << "revoke_all discarded the pending code";
}

// Unlike revoke_all(), a reset deletes devices.json and discards the pending code. Neither touches
// the connection state.
TEST_F(PairingManagerTest, ResetDeletesTheFileAndLeavesTheSlotToTheSession) {
  PairingManager m(data_, clock());
  pair(m);
  int calls = 0;
  m.on_connection_change([&](bool) { ++calls; });
  m.set_ws_connected(true);
  std::string code = m.generate_code().code;

  m.reset();
  EXPECT_TRUE(logged("INFO Pairing reset"));
  // The one call comes from set_ws_connected(true) above. The reset itself reports no change of
  // connection.
  EXPECT_EQ(calls, 1);
  // The open session ends through the removal listeners and frees the slot.
  EXPECT_TRUE(m.is_ws_connected());
  EXPECT_FALSE(m.is_paired());
  EXPECT_FALSE(fs::exists(devices_file()));
  EXPECT_FALSE(m.verify_code(code).has_value());
  EXPECT_TRUE(logged("WARNING Code verification failed: no pending code"));
  // A missing file is no error, so a reset can be repeated.
  m.reset();  // nothing left to delete

  PairingManager restarted(data_, clock());
  EXPECT_THAT(restarted.devices(), IsEmpty());
}

// Stands in for a file that another program holds open, by throwing from the step that deletes it.
// The rest of the manager is unchanged.
class UndeletableDevicesFile : public PairingManager {
 public:
  using PairingManager::PairingManager;

 protected:
  void _remove_devices_file(const fs::path& path) override {
    throw fs::filesystem_error("cannot delete file", path,
                               std::make_error_code(std::errc::device_or_resource_busy));
  }
};

// A devices.json that reset() cannot delete must not bring the devices back.
TEST_F(PairingManagerTest, ResetThatCannotDeleteTheFileLeavesAnEmptyList) {
  {
    UndeletableDevicesFile m(data_, clock());
    pair(m);
    log_.str("");
    m.reset();
    // When deleting fails, the file is overwritten with an empty list. Otherwise the next start
    // would load the old devices and trust them again. The caller sees no exception and the log no
    // warning.
    EXPECT_EQ(read_bytes(devices_file()), "[]");
    EXPECT_THAT(messages(), ElementsAre("INFO Pairing reset"));
  }
  PairingManager restarted(data_, clock());
  EXPECT_THAT(restarted.devices(), IsEmpty());
}

TEST_F(PairingManagerTest, SavingReplacesTheFileInsteadOfRewritingIt) {
  PairingManager m(data_, clock());
  pair(m);
  const std::string before = read_bytes(devices_file());
  // A hard link is a second name for the same file. Writing in place would change what link.json
  // shows, while renaming a new file over devices.json leaves link.json with the old content. This
  // way a save that is cut short cannot leave half a file under the real name.
  fs::create_hard_link(devices_file(), data_ / "link.json");
  pair(m);
  EXPECT_EQ(read_bytes(data_ / "link.json"), before) << "devices.json was written in place";
  EXPECT_EQ(read_bytes(devices_file()), serialize_devices(m.devices()));
  std::vector<std::string> names;
  // No temporary file may remain after a save. The names are sorted because a directory is listed
  // in no fixed order.
  for (const auto& entry : fs::directory_iterator(data_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("devices.json", "link.json"));
}

TEST_F(PairingManagerTest, ListenersRunOutsideTheLockAndSurviveFailures) {
  // On the heap so that it can be given up on purpose: after a deadlock the blocked thread still
  // uses the manager, and destroying it then would be worse than leaking it.
  auto m = std::make_unique<PairingManager>(data_, clock());
  std::vector<std::string> calls;
  PairingManager* raw = m.get();
  m->on_connection_change([&calls, raw](bool value) {
    // Writes the value passed in, the state read back and the number of devices. "reads 110"
    // therefore means told true, reads true, no devices: the state is already changed when
    // listeners run.
    calls.push_back("reads " + std::to_string(value) + std::to_string(raw->is_ws_connected()) +
                    std::to_string(raw->devices().size()));
  });
  // Registered between the others, so the counts below show that an exception does not keep later
  // listeners from running.
  m->on_connection_change([](bool) { throw std::runtime_error("listener failed"); });
  auto counting = [&calls](bool value) { calls.push_back("counts " + std::to_string(value)); };
  // The same function added twice is called twice.
  m->on_connection_change(counting);
  m->on_connection_change(counting);

  if (!finishes_in_time([raw] {
        raw->set_ws_connected(true);
        raw->set_ws_connected(true);
        raw->set_ws_connected(false);
      })) {
    (void)m.release();  // the blocked thread still holds it
    FAIL() << "a listener that calls back into the manager deadlocked";
  }
  // Three calls make three rounds. The second set_ws_connected(true) changes nothing and is still
  // reported.
  EXPECT_THAT(calls, ElementsAre("reads 110", "counts 1", "counts 1", "reads 110", "counts 1",
                                 "counts 1", "reads 000", "counts 0", "counts 0"));
  EXPECT_FALSE(m->is_ws_connected());
}

// Using a token updates last_seen in memory only, which spares a write for each validation. The
// next save for another reason, here a second pairing, carries it to the file.
TEST_F(PairingManagerTest, LastSeenReachesTheFileWithTheNextSave) {
  PairingManager m(data_, clock());
  std::string token = pair(m);
  now = T0 + 50;
  EXPECT_TRUE(m.validate_token(token));
  EXPECT_EQ(m.devices()[0].last_seen, T0 + 50);
  EXPECT_EQ(devices_on_disk()[0]["last_seen"], T0);
  pair(m);
  EXPECT_EQ(devices_on_disk()[0]["last_seen"], T0 + 50);
}

TEST_F(PairingManagerTest, DevicesSurviveARestart) {
  std::vector<TrustedDevice> before;
  std::string first, second;
  {
    PairingManager m(data_, clock());
    first = pair(m, "Telefon \xc3\xbc");
    // A fraction that differs from the first device's, so lost decimals in the file would show up
    // in the comparison.
    now = T0 + 1.5;
    second = pair(m, "Tablet");
    before = m.devices();
  }
  log_.str("");
  PairingManager restarted(data_, clock());
  EXPECT_THAT(messages(), ElementsAre("INFO Loaded 2 trusted device(s) from disk"));
  auto after = restarted.devices();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Comparing as JSON covers the fields that are written to the file.
    EXPECT_EQ(Json(after[i]), Json(before[i]));
  }
  EXPECT_TRUE(restarted.validate_token(first));
  EXPECT_TRUE(restarted.validate_token(second));
}

TEST_F(PairingManagerTest, ADataFolderDeletedWhileRunningIsMadeAgainOnSave) {
  PairingManager m(data_, clock());
  // The constructor has already seen the folder, so the save that follows pairing has to create it
  // again by itself.
  fs::remove_all(data_);
  pair(m);
  EXPECT_EQ(devices_on_disk().size(), 1u);
}

}  // namespace

// A claim hands out a ticket, and only the ticket of the current claim frees the slot. The refused
// second claim and the release with an old ticket are not reported, so the listener hears four
// changes and not six.
TEST_F(PairingManagerTest, ClaimIsExclusiveAndOnlyItsOwnerReleasesIt) {
  PairingManager m(data_, clock());
  std::vector<bool> seen;
  m.on_connection_change([&](bool value) { seen.push_back(value); });
  auto first = m.claim_connection();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(m.claim_connection().has_value());
  m.release_connection(*first);
  auto second = m.claim_connection();
  ASSERT_TRUE(second.has_value());
  m.release_connection(*first);  // a stale teardown leaves the newer claim alone
  EXPECT_TRUE(m.is_ws_connected());
  m.release_connection(*second);
  EXPECT_FALSE(m.is_ws_connected());
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

// Each removal is heard as kind, first id and devices left. "ids:...:1" shows that the device is
// already gone when the listener runs. An unknown id is not reported, but revoke_all() and reset()
// are, even when nothing is left to remove, and they pass no ids.
TEST_F(PairingManagerTest, RemovalListenersHearWhichDevicesWentAfterTheLockIsReleased) {
  PairingManager m(data_, clock());
  pair(m, "a");
  pair(m, "b");
  std::string first_id = m.devices().front().device_id;
  std::vector<std::string> heard;
  m.on_devices_removed([&](const std::vector<std::string>& ids, bool all) {
    // Calling back in must not deadlock.
    heard.push_back((all ? "all:" : "ids:") + (ids.empty() ? std::string() : ids.front()) + ":" +
                    std::to_string(m.devices().size()));
  });
  EXPECT_FALSE(m.revoke_device("000000000000"));
  EXPECT_TRUE(m.revoke_device(first_id));
  m.revoke_all();
  m.reset();
  EXPECT_EQ(heard, (std::vector<std::string>{"ids:" + first_id + ":1", "all::0", "all::0"}));
}

namespace {

class CodeEventsTest : public PairingManagerTest {};

// Which code ends are told, and when: the burnt code at its fifth wrong try
// (no comparison is left), not at the sixth verification.
TEST_F(CodeEventsTest, ListenersHearEveryNewCodeAndWhyTheLastOneEnded) {
  PairingManager m(data_, clock());
  std::vector<std::string> heard;
  m.on_code_generated([&](const PairingCode& code) { heard.push_back("new " + code.code); });
  // The reason is recorded as its number, so reordering CodeEnd breaks this test.
  m.on_code_ended(
      [&](CodeEnd why) { heard.push_back("end " + std::to_string(static_cast<int>(why))); });
  // Empties the list after comparing, so each step states only what it added itself.
  auto expect_heard = [&](std::vector<std::string> want) {
    EXPECT_EQ(heard, want);
    heard.clear();
  };

  std::string code = m.generate_code().code;
  expect_heard({"new " + code});
  // Using the code ends it, and no "new" follows: the manager does not make a replacement by
  // itself.
  m.verify_code(code);
  expect_heard({"end 0"});  // used

  code = m.generate_code().code;
  heard.clear();
  // A wrong try that leaves the code usable is not an event.
  for (int i = 0; i < 4; ++i) m.verify_code(wrong(code));
  expect_heard({});
  m.verify_code(wrong(code));
  expect_heard({"end 2"});  // burnt
  m.verify_code(code);      // the sixth discards it, already told
  expect_heard({});

  code = m.generate_code().code;
  heard.clear();
  now = T0 + 300;
  // At 300 seconds the code is still valid, so expire_code() leaves it pending and reports false.
  // One second later it removes the code and tells the listeners.
  EXPECT_FALSE(m.expire_code());
  now = T0 + 301;
  EXPECT_TRUE(m.expire_code());
  expect_heard({"end 1"});  // expired
  EXPECT_FALSE(m.pending_code().has_value());

  m.generate_code();
  heard.clear();
  m.reset();
  // A reset that discards a pending code reports it with a reason of its own.
  expect_heard({"end 3"});
  m.reset();  // nothing pending: nothing ended
  expect_heard({});
}

}  // namespace
