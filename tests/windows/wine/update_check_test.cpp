// The Windows build's update check under Wine (tests/windows/updater),
// against a feed served over HTTPS on loopback: the client reaches it over
// libcurl's Schannel backend with the CA file given in
// CORVANE_UPDATE_CA_FILE, verifies the signed index and offers the newer
// release; a plain-http feed and a server the CA did not sign are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "receiver/config.hpp"
#include "receiver/updater/feed_index.hpp"
#include "receiver/updater/version.hpp"
#include "tests/windows/wine/https_feed.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The installed version with its last number one higher.
std::string next_version() {
  auto numbers = updater::parse_version(config::VERSION).value();
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    long n = numbers[i] + (i + 1 == numbers.size() ? 1 : 0);
    text += (i ? "." : "") + std::to_string(n);
  }
  return text;
}

updater::Release release(const std::string& version) {
  updater::Release r;
  r.version = version;
  r.full = {"corvane-" + version + ".tar.zst", 1000, std::string(64, 'a'), 4000,
            std::string(64, 'b')};
  return r;
}

class UpdateCheckUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    ASSERT_TRUE(feed_.ready()) << feed_.why();
    updater::FeedIndex index;
    index.releases = {release(config::VERSION), release(next_version())};
    feed_.publish_signed_index(updater::index_to_json(index));
    fs::create_directories(feed_.scratch() / "install");
    fs::create_directories(feed_.scratch() / "data");
  }

  // The check program's one line of output, and its exit status.
  std::pair<std::string, std::optional<int>> check(const std::string& url,
                                                   const fs::path& ca_file) {
    auto options = wine_program(*stage_, windows_program("tests/windows/update_check.exe"),
                                {feed_.public_key_hex(), wine_path(feed_.scratch() / "install"),
                                 wine_path(feed_.scratch() / "data")},
                                stage_->display());
    options.env["CORVANE_UPDATE_URL"] = url;
    options.env["CORVANE_UPDATE_CA_FILE"] = wine_path(ca_file);
    ReceiverProcess program(options, /*wait_listening=*/false);
    auto status = program.wait_exit(std::chrono::seconds(120));
    if (!status) std::cerr << "update_check did not end: " << program.stderr_text();
    return {console_lines(program.stdout_text()), status};
  }

  std::optional<Stage> stage_;
  HttpsFeed feed_;
};

TEST_F(UpdateCheckUnderWine, FindsTheNewerReleaseOverSchannelAndRefusesWhatIsNotHttpsOrNotTrusted) {
  const std::string port = std::to_string(feed_.port());
  struct Case {
    const char* what;
    std::string url;
    fs::path ca_file;
    std::string expected;  // the start of the program's line
    int status;
  };
  const Case cases[] = {
      {"the feed's CA", feed_.url(), feed_.ca_file(), "found " + next_version() + "\n", 0},
      {"plain http", "http://localhost:" + port, feed_.ca_file(),
       "failed (This build has no update feed): The update feed must be reached over HTTPS", 1},
      {"another CA", feed_.url(), feed_.other_ca_file(),
       "failed (The update server's certificate is not trusted): The update feed's certificate "
       "is not trusted (" +
           feed_.url() + "/index.json): schannel: ",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [out, status] = check(c.url, c.ca_file);
    EXPECT_EQ(status, std::optional<int>(c.status)) << out;
    EXPECT_EQ(out.rfind(c.expected, 0), 0u) << out;
  }
}

}  // namespace
}  // namespace corvane::testing::wine
