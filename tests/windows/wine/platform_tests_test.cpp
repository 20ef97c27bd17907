// The platform layer's own tests (tests/windows/platform) as a Windows
// program under Wine: on the Xvfb desktop, and with two monitors on a nested
// Xephyr server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <thread>

#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

using ::testing::HasSubstr;

constexpr auto PROGRAM_TIMEOUT = std::chrono::seconds(240);

class PlatformTestsUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
  }

  // Runs the platform tests on `display`; fails the test unless all of the
  // selected ones ran and passed. Returns their output.
  std::string run_platform_tests(const std::string& display, const std::string& filter,
                                 const std::map<std::string, std::string>& env) {
    auto options = wine_program(*stage_, windows_program("tests/windows/platform_tests.exe"),
                                {"--gtest_filter=" + filter, "--gtest_color=no"}, display);
    for (const auto& [key, value] : env) options.env[key] = value;
    ReceiverProcess program(options, /*wait_listening=*/false);
    auto status = program.wait_exit(PROGRAM_TIMEOUT);
    std::string out = program.stdout_text();
    EXPECT_EQ(status, std::optional<int>(0)) << quoted_output(out) << program.stderr_text();
    EXPECT_THAT(out, HasSubstr("[  PASSED  ]"));
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << quoted_output(out);
    std::cout << quoted_output(out);
    return out;
  }

  std::optional<Stage> stage_;
};

TEST_F(PlatformTestsUnderWine, PassOnTheXvfbDesktopAndMoveTheXPointer) {
  std::string out = run_platform_tests(
      stage_->display(), "-MonitorLockTest.*:FallbackWitnessTest.*",
      {{"CORVANE_TEST_MONITORS", stage_->env.at("CORVANE_TEST_MONITORS")},
       {"CORVANE_TEST_ROOT_COLOUR", stage_->env.at("CORVANE_TEST_ROOT_COLOUR")}});
  // Where the pointer tests left the Windows cursor; the X server must agree.
  std::optional<std::pair<int, int>> windows_cursor;
  const std::regex report(R"(CORVANE_POINTER (\d+) (\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), report), end; it != end; ++it) {
    windows_cursor = std::make_pair(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  ASSERT_TRUE(windows_cursor) << quoted_output(out);
  EXPECT_EQ(x_pointer(stage_->display()), windows_cursor);
}

// The fallback driver's legacy entry points from a Windows program, into
// another program's window: the X pointer moves, the click and the text
// (with characters a US layout lacks) reach the witness.
TEST_F(PlatformTestsUnderWine, FallbackDriverMovesTheXPointerAndTypesIntoTheWitness) {
  ReceiverProcess witness(wine_program(*stage_, windows_program("tests/windows/input_witness.exe"),
                                       {}, stage_->display()),
                          /*wait_listening=*/false);
  for (int i = 0; i < 600 && witness.stdout_text().find("ready ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(witness.stdout_text().find("ready "), std::string::npos) << witness.stderr_text();
  ASSERT_EQ(x_pointer(stage_->display()), std::make_pair(400, 350));

  run_platform_tests(stage_->display(), "FallbackWitnessTest.*", {});
  auto pointer = x_pointer(stage_->display());
  ASSERT_TRUE(pointer);
  EXPECT_GT(pointer->first, 400);
  EXPECT_GT(pointer->second, 350);
  const std::string typed = "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Hi é€😀"
  std::string reports;
  for (int i = 0; i < 50; ++i) {
    reports = witness.stdout_text();
    if (reports.find("text " + typed + "\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_THAT(reports, HasSubstr("click left "));
  EXPECT_THAT(reports, HasSubstr("text " + typed + "\n"));
  witness.kill();
}

TEST_F(PlatformTestsUnderWine, SeeTwoMonitorsSideBySideOnXephyr) {
  // Xvfb shows Wine one monitor; Xephyr with two screens joined by Xinerama
  // (and no RandR, which would take precedence) shows it two.
  ProcessOptions xephyr;
  xephyr.binary = CORVANE_XEPHYR;
  xephyr.args = {"-displayfd", "1",          "-screen", "1280x800", "-screen",   "1024x768",
                 "+xinerama",  "-extension", "RANDR",   "-noreset", "-nolisten", "tcp"};
  xephyr.env["DISPLAY"] = stage_->display();
  ReceiverProcess server(xephyr, /*wait_listening=*/false);
  std::string number;
  for (int i = 0; i < 200 && number.empty(); ++i) {
    std::string out = server.stdout_text();
    if (out.find('\n') != std::string::npos) number = out.substr(0, out.find('\n'));
    if (!server.running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(number.empty()) << "Xephyr did not start: " << server.stderr_text();

  // Two monitors also show the lock holding an accelerated pointer on its
  // monitor (Wine accelerates relative moves as Windows does).
  // A Wine session reads the monitors of the display its desktop process
  // started on: end the Xvfb session before and after.
  end_wine_session(*stage_);
  run_platform_tests(":" + number, "MonitorsTest.*:MonitorLockTest.*",
                     {{"CORVANE_TEST_MONITORS", "1280x800+0+0,1024x768+1280+0"}});
  end_wine_session(*stage_);
  server.stop();
}

}  // namespace
}  // namespace corvane::testing::wine
