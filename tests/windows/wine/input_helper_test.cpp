// The system helper under Wine: the service installed, started, stopped,
// started again and removed through the service control manager; the
// helper it starts in the session injecting into a witness window what a
// client in the install folder sends through the pipe; messages it does not
// carry dropped and logged; a client from another folder refused.
//
// Wine runs services as the ordinary user, ignores the pipe's security
// descriptor and has no UIPI or secure desktop: those parts are not shown
// here (see docs/input-helper.md).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <regex>
#include <thread>

#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class HelperUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    // The user's install folder: the receiver and the client beside it.
    for (const char* program : {"corvane.exe", "tests/windows/helper_client.exe"}) {
      fs::copy_file(windows_program(program), install_.path() / fs::path(program).filename());
    }
    helper_folder_ = stage_->prefix() / "drive_c/Program Files/Corvane Input Helper";
  }
  void TearDown() override {
    run(install_.path() / "corvane.exe", {"--remove-service"});
    if (HasFailure()) std::cerr << "helper log:\n" << helper_log();
  }

  // A Windows program to its end: exit status and standard output.
  std::pair<int, std::string> run(const fs::path& exe, std::vector<std::string> args) {
    ReceiverProcess program(wine_program(*stage_, exe, std::move(args), stage_->display()),
                            /*wait_listening=*/false);
    auto status = program.wait_exit(std::chrono::seconds(90));
    if (!status) program.kill();
    return {status.value_or(-1), program.stdout_text() + program.stderr_text()};
  }
  std::string state() {
    auto [status, out] = run("sc", {"query", "CorvaneInputHelper"});
    if (status != 0) return "absent";
    if (out.find("RUNNING") != std::string::npos) return "running";
    if (out.find("STOPPED") != std::string::npos) return "stopped";
    return out;
  }
  std::pair<int, std::string> send(const fs::path& client, std::vector<std::string> bodies) {
    return run(client, std::move(bodies));
  }
  std::string helper_log() const { return read_file(helper_folder_ / "helper-log/corvane.log"); }

  std::optional<Stage> stage_;
  TempDir install_;
  fs::path helper_folder_;
};

TEST_F(HelperUnderWine, ServiceHelperAndPipeFromInstallToRemoval) {
  auto [installed, install_out] = run(install_.path() / "corvane.exe", {"--install-service"});
  ASSERT_EQ(installed, 0) << install_out;
  EXPECT_THAT(install_out, HasSubstr("Helper service installed and running"));
  EXPECT_EQ(state(), "running");
  // The program the service runs lives under Program Files, not in the
  // user's folder.
  EXPECT_TRUE(fs::is_regular_file(helper_folder_ / "corvane.exe"));
  const fs::path client = install_.path() / "helper_client.exe";
  ASSERT_TRUE(wait_until([&] { return send(client, {}).first == 0; }, std::chrono::seconds(30)))
      << send(client, {}).second;

  ReceiverProcess witness(wine_program(*stage_, windows_program("tests/windows/input_witness.exe"),
                                       {}, stage_->display()),
                          /*wait_listening=*/false);
  ASSERT_TRUE(wait_until([&] { return witness.stdout_text().find("ready ") != std::string::npos; },
                         std::chrono::seconds(60)));
  auto [sent, sent_out] =
      send(client,
           {R"({"op":"type_string","name":"via helper"})", R"({"op":"launch","program":"cmd.exe"})",
            R"({"op":"move","dx":"far","dy":0})", R"({"op":"click","name":"left"})"});
  EXPECT_EQ(sent, 0) << sent_out;
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string out = witness.stdout_text();
        return out.find("text via helper\n") != std::string::npos &&
               out.find("click left") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << witness.stdout_text();
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = helper_log();
        return log.find("dropped a message: unknown operation") != std::string::npos &&
               log.find("dropped a message: dx must be a number") != std::string::npos;
      },
      std::chrono::seconds(10)));

  // A client outside the install folder gets nothing through.
  auto [outsider, outsider_out] =
      send(windows_program("tests/windows/helper_client.exe"), {R"({"op":"key_tap","name":"z"})"});
  EXPECT_NE(outsider, 0) << outsider_out;
  EXPECT_TRUE(wait_until(
      [&] {
        return helper_log().find("refused a client outside the install folder") !=
               std::string::npos;
      },
      std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(witness.stdout_text().find("text via helperz"), std::string::npos);
  witness.kill();

  // Stopped, the pipe is gone; started again, it is back.
  EXPECT_EQ(run("sc", {"stop", "CorvaneInputHelper"}).first, 0);
  ASSERT_TRUE(wait_until([&] { return state() == "stopped"; }, std::chrono::seconds(20)));
  EXPECT_TRUE(wait_until([&] { return send(client, {}).first != 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(run("sc", {"start", "CorvaneInputHelper"}).first, 0);
  EXPECT_TRUE(wait_until([&] { return send(client, {}).first == 0; }, std::chrono::seconds(30)));

  // Removed: no service, no helper program.
  auto [removed, remove_out] = run(install_.path() / "corvane.exe", {"--remove-service"});
  EXPECT_EQ(removed, 0) << remove_out;
  EXPECT_EQ(state(), "absent");
  EXPECT_FALSE(fs::exists(helper_folder_));
  EXPECT_NE(send(client, {}).first, 0);
}

// Ctrl+Alt+Del reaches the service's SendSAS, which the installation let
// services send; removing the helper puts the policy back. Wine's SendSAS is
// an unimplemented stub that ends the calling process, so only the call is
// seen here, not its effect.
TEST_F(HelperUnderWine, CtrlAltDelGoesToTheServiceAndThePolicyIsRestored) {
  const std::string policy = R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System)";
  run("reg", {"delete", policy, "/v", "SoftwareSASGeneration", "/f"});
  ASSERT_EQ(run(install_.path() / "corvane.exe", {"--install-service"}).first, 0);
  EXPECT_THAT(run("reg", {"query", policy, "/v", "SoftwareSASGeneration"}).second,
              ::testing::ContainsRegex("SoftwareSASGeneration\\s+REG_DWORD\\s+0x1"));
  const fs::path client = install_.path() / "helper_client.exe";
  ASSERT_TRUE(wait_until([&] { return send(client, {}).first == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(send(client, {R"({"op":"key_combo","keys":["ctrl","alt","delete"]})"}).first, 0);
  const fs::path service_log = helper_folder_ / "service-log/corvane.log";
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = read_file(service_log);
        return log.find("Sending Ctrl+Alt+Del (SendSAS)") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << read_file(service_log) << helper_log();
  std::cout << "service log:\n" << read_file(service_log);
  // Wine's stub ended the service; its debugger must not hold the stage.
  run("taskkill", {"/f", "/im", "winedbg.exe"});
  ASSERT_EQ(run(install_.path() / "corvane.exe", {"--remove-service"}).first, 0);
  EXPECT_NE(run("reg", {"query", policy, "/v", "SoftwareSASGeneration"}).first, 0);
}

TEST_F(HelperUnderWine, AHelperThatEndsIsStartedAgain) {
  ASSERT_EQ(run(install_.path() / "corvane.exe", {"--install-service"}).first, 0);
  const fs::path client = install_.path() / "helper_client.exe";
  ASSERT_TRUE(wait_until([&] { return send(client, {}).first == 0; }, std::chrono::seconds(30)));
  // The helper (not the service) is ended from outside.
  const std::string log = read_file(helper_folder_ / "service-log/corvane.log");
  // The last helper started (the folder may keep an earlier run's log).
  std::string pid;
  const std::regex started(R"(helper (\d+) started in session)");
  for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it) {
    pid = (*it)[1];
  }
  ASSERT_FALSE(pid.empty()) << log;
  auto [killed, killed_out] = run("taskkill", {"/f", "/pid", pid});
  EXPECT_EQ(killed, 0) << killed_out;
  EXPECT_TRUE(wait_until(
      [&] {
        return read_file(helper_folder_ / "service-log/corvane.log")
                   .find("the helper ended; starting it again") != std::string::npos;
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(wait_until([&] { return send(client, {}).first == 0; }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace corvane::testing::wine
