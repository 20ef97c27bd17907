#pragma once
// The Wine stage as the native tests see it: the desktop that
// tests/windows/wine-stage.sh started (its variables in the stage folder's
// env file), the Windows programs of the cross build, and the X pointer.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/receiver_process.hpp"

namespace corvane::testing::wine {

struct Stage {
  std::map<std::string, std::string> env;  // DISPLAY, WINEPREFIX, ...

  std::string display() const { return env.at("DISPLAY"); }
  std::filesystem::path prefix() const { return env.at("WINEPREFIX"); }
  // The Wine user's local application data folder, seen from Linux.
  std::filesystem::path local_app_data() const;
};

// The running stage; nullopt (with the reason in `why`) when the stage
// fixture did not start it.
std::optional<Stage> load_stage(std::string& why);

// A program of the Windows build, e.g. "corvane.exe" or
// "tests/windows/platform_tests.exe".
std::filesystem::path windows_program(const std::string& relative);

// Runs `exe` under Wine on `display` with the stage's variables. The Linux
// LOCALAPPDATA and platform choice of the native tests are removed, so that
// the program sees the Wine user's own folders.
ProcessOptions wine_program(const Stage& stage, const std::filesystem::path& exe,
                            std::vector<std::string> args, const std::string& display);

// Runs a Linux tool to its end; its exit status and standard output.
std::pair<int, std::string> run_tool(const std::string& binary, std::vector<std::string> args,
                                     std::map<std::string, std::optional<std::string>> env = {});

// The X server's pointer position (xdotool getmouselocation).
std::optional<std::pair<int, int>> x_pointer(const std::string& display);

// Output of a Windows gtest program, fit to be shown inside this program's
// messages: ctest would take its "[  SKIPPED ]" lines for a skip of the
// whole test.
std::string quoted_output(std::string text);

// A Windows console program's output with its line ends as on Linux.
std::string console_lines(std::string text);

// Ends the prefix's wineserver and every Windows process in it, so that the
// next program starts a new session (whose desktop takes the monitors of the
// display it runs on).
void end_wine_session(const Stage& stage);

}  // namespace corvane::testing::wine
