// An update installed under Wine from a feed served over HTTPS on loopback:
// the release tool builds the feed from two install folders (this version
// and the next, the test-only corvane_next.exe); a program in the older one
// checks the feed, downloads the delta, applies it and restarts; the new
// receiver answers on the same port with its version and the pairing made
// before the update. Windows will not replace the running program, so it
// hands over to the staged one, which puts itself in place; a hand-over cut
// short is finished or undone by the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "receiver/config.hpp"
#include "tests/support/e2e.hpp"
#include "tests/windows/wine/https_feed.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string NEW_VERSION = CORVANE_NEXT_VERSION;

// The version /api/status reports; empty when nothing answers.
std::string version_at(int port) {
  try {
    auto reply = HttpClient(port).get("/api/status");
    return reply.status == 200 ? reply.json()["version"].get<std::string>() : "";
  } catch (const std::exception&) {
    return "";
  }
}

void install_build(const fs::path& dir, const fs::path& program) {
  fs::create_directories(dir);
  fs::copy_file(program, dir / "corvane.exe", fs::copy_options::overwrite_existing);
  fs::copy(fs::path(CORVANE_SOURCE_ROOT) / "controller", dir / "controller",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

class UpdateApplyUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    ASSERT_TRUE(feed_.ready()) << feed_.why();
    data_dir_ = stage_->local_app_data() / "Corvane";
    fs::remove_all(data_dir_);
  }

  void TearDown() override {
    // The restarted receiver is no child of this process.
    end_wine_session(*stage_);
  }

  ProcessOptions program(const fs::path& exe) const {
    auto options = wine_program(*stage_, exe, {"--headless"}, stage_->display());
    options.env["CORVANE_PORT"] = std::to_string(port_);
    options.env["CORVANE_DISCOVERY_PORT"] = std::to_string(free_port());
    return options;
  }

  fs::path install() const { return feed_.scratch() / "install"; }

  std::optional<Stage> stage_;
  HttpsFeed feed_;
  fs::path data_dir_;
  int port_ = free_port();
};

TEST_F(UpdateApplyUnderWine, NewVersionRunsWithTheSamePairingAfterADeltaUpdate) {
  // This version installed, and a phone paired with it.
  install_build(install(), windows_program("corvane.exe"));
  std::string token;
  {
    ReceiverProcess receiver(program(install() / "corvane.exe"), /*wait_listening=*/false);
    ASSERT_TRUE(receiver.wait_for_log("Server listening on", 60s)) << receiver.stderr_text();
    HttpClient client(port_);
    token = pair_device(client, "Wine Phone");
    ASSERT_FALSE(token.empty());
  }
  end_wine_session(*stage_);
  const std::string devices = read_file(data_dir_ / "devices.json");
  ASSERT_NE(devices.find("Wine Phone"), std::string::npos);

  // The program that installs the update takes the receiver's place, and
  // the feed is built with it as this version's program.
  install_build(install(), windows_program("tests/windows/updating_receiver.exe"));
  const fs::path next = feed_.scratch() / "next";
  install_build(next, windows_program("corvane_next.exe"));
  std::ofstream(next / "controller" / "next.txt") << NEW_VERSION;
  const fs::path key = feed_.scratch() / "release.key";
  const fs::path out = feed_.scratch() / "feed";
  auto [keygen_status, public_key] = run_tool(CORVANE_RELEASE_TOOL, {"keygen", key.string()});
  ASSERT_EQ(keygen_status, 0);
  public_key = public_key.substr(0, 64);
  auto [feed_status, feed_out] =
      run_tool(CORVANE_RELEASE_TOOL,
               // The test builds carry their libraries' debug information.
               {"feed", "--key", key.string(), "--out", out.string(), "--exe", "corvane.exe",
                "--allow-debug-info", std::string(config::VERSION) + "=" + install().string(),
                NEW_VERSION + "=" + next.string()});
  ASSERT_EQ(feed_status, 0) << feed_out;
  for (const auto& file : fs::directory_iterator(out)) {
    feed_.publish(file.path().filename().string(), read_file(file.path()));
  }

  auto options = program(install() / "corvane.exe");
  options.env["CORVANE_UPDATE_URL"] = feed_.url();
  options.env["CORVANE_UPDATE_CA_FILE"] = wine_path(feed_.ca_file());
  options.env["CORVANE_TEST_UPDATE_KEY"] = public_key;
  ReceiverProcess updating(options, /*wait_listening=*/false);
  auto status = updating.wait_exit(120s);
  // The installed files packed under Windows match this version's package,
  // so the delta is enough.
  EXPECT_EQ(console_lines(updating.stdout_text()), "deltas 1\n") << updating.stderr_text();
  ASSERT_EQ(status, std::optional<int>(0)) << updating.stdout_text() << updating.stderr_text();
  EXPECT_NE(updating.stderr_text().find("the new version finishes it once this one has ended"),
            std::string::npos)
      << updating.stderr_text();

  std::string version;
  for (int i = 0; i < 300 && version != NEW_VERSION; ++i) {
    std::this_thread::sleep_for(100ms);
    version = version_at(port_);
  }
  ASSERT_EQ(version, NEW_VERSION);
  EXPECT_EQ(HttpClient(port_).get("/api/devices", bearer(token)).status, 200);
  EXPECT_EQ(read_file(data_dir_ / "devices.json"), devices);
  EXPECT_EQ(read_file(install() / "corvane.exe"), read_file(windows_program("corvane_next.exe")));
  EXPECT_EQ(read_file(install() / "controller" / "next.txt"), NEW_VERSION);
}

// A hand-over cut short by a crash or a power cut, as the folders are then,
// and the program at the install path started: after step 4 (the staged
// program started, the old one ended, nothing moved) the old program is in
// place and the update is undone; after step 5 (the staged program renamed
// over the old one) the new one runs and the apply is completed.
struct HandOverCrash {
  int crash_after;
  bool new_program_in_place;
};

class InterruptedHandOverUnderWine : public UpdateApplyUnderWine,
                                     public ::testing::WithParamInterface<HandOverCrash> {};

TEST_P(InterruptedHandOverUnderWine, NextStartFinishesOrUndoesIt) {
  const bool done = GetParam().new_program_in_place;
  const fs::path aside = install() / ".update-old";
  const fs::path staged = install() / ".update-new" / NEW_VERSION;
  // Steps 1-3: the old controller and program aside, the new controller in.
  install_build(aside, windows_program("corvane.exe"));
  install_build(install(), windows_program(done ? "corvane_next.exe" : "corvane.exe"));
  std::ofstream(install() / "controller" / "next.txt") << NEW_VERSION;
  fs::create_directories(staged);
  if (!done) fs::copy_file(windows_program("corvane_next.exe"), staged / "corvane.exe");
  fs::create_directories(data_dir_ / "updates");
  std::ofstream(data_dir_ / "updates" / "apply.json") << nlohmann::json{
      {"install_dir", wine_path(install())},
      {"staging", wine_path(staged)},
      {"items", {"controller", "corvane.exe"}}}.dump();

  ReceiverProcess receiver(program(install() / "corvane.exe"), /*wait_listening=*/false);
  ASSERT_TRUE(receiver.wait_for_log("Server listening on", 60s)) << receiver.stderr_text();
  EXPECT_EQ(version_at(port_), done ? NEW_VERSION : std::string(config::VERSION));
  EXPECT_EQ(fs::exists(install() / "controller" / "next.txt"), done);
  EXPECT_EQ(read_file(install() / "corvane.exe"),
            read_file(windows_program(done ? "corvane_next.exe" : "corvane.exe")));
  EXPECT_NE(receiver.stderr_text().find(done ? "An interrupted update was completed"
                                             : "An interrupted update was rolled back"),
            std::string::npos)
      << receiver.stderr_text();
  EXPECT_FALSE(fs::exists(data_dir_ / "updates" / "apply.json"));
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(install() / ".update-new"));
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedHandOverUnderWine,
                         ::testing::Values(HandOverCrash{4, false}, HandOverCrash{5, true}),
                         [](const ::testing::TestParamInfo<HandOverCrash>& info) {
                           return "crash_after_" + std::to_string(info.param.crash_after);
                         });

}  // namespace
}  // namespace corvane::testing::wine
