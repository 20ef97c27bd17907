/*
 * Turns the env file of the stage folder into a Stage and builds on it the options for running
 * Windows programs under Wine. The helpers that run Linux tools share run_tool, which waits for
 * the process and hands back its status and output. The last functions rewrite program output for
 * the tests and shut the prefix's Wine session down.
 */
#include "tests/windows/wine/wine_stage.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace corvane::testing::wine {

std::optional<Stage> load_stage(std::string& why) {
  fs::path file = fs::path(CORVANE_WINE_STAGE_DIR) / "env";
  std::ifstream in(file);
  if (!in) {
    why = "no " + file.string() + ": the windows.stage_start fixture has not run";
    return std::nullopt;
  }
  Stage stage;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first "=" only, so "A=b=c" gives the key "A" and the value "b=c"; a line
    // without "=" is skipped.
    auto eq = line.find('=');
    if (eq != std::string::npos) stage.env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Stage::display() and Stage::prefix() read these with at(), which throws on a missing key.
  for (const char* key : {"DISPLAY", "WINEPREFIX"}) {
    if (!stage.env.count(key)) {
      why = file.string() + " has no " + key;
      return std::nullopt;
    }
  }
  return stage;
}

fs::path Stage::local_app_data() const {
  // drive_c/users/<the Unix user's name>/AppData/Local; "Public" is shared.
  for (const auto& user : fs::directory_iterator(prefix() / "drive_c" / "users")) {
    if (user.path().filename() == "Public") continue;
    fs::path local = user.path() / "AppData" / "Local";
    if (fs::is_directory(local)) return local;
  }
  return {};
}

fs::path windows_program(const std::string& relative) {
  return fs::path(CORVANE_WINDOWS_BUILD_DIR) / relative;
}

ProcessOptions wine_program(const Stage& stage, const fs::path& exe, std::vector<std::string> args,
                            const std::string& display) {
  ProcessOptions options;
  options.binary = CORVANE_WINE;
  options.args = {exe.string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  for (const auto& [key, value] : stage.env) options.env[key] = value;
  // Set after the copy loop, so that these three win over entries of the same name in the env
  // file.
  options.env["DISPLAY"] = display;
  options.env["LOCALAPPDATA"] = std::nullopt;
  options.env["CORVANE_PLATFORM"] = std::nullopt;
  return options;
}

std::pair<int, std::string> run_tool(const std::string& binary, std::vector<std::string> args,
                                     std::map<std::string, std::optional<std::string>> env) {
  ProcessOptions options;
  options.binary = binary;
  options.args = std::move(args);
  options.env = std::move(env);
  ReceiverProcess tool(options, /*wait_listening=*/false);
  auto status = tool.wait_exit(std::chrono::seconds(60));
  // No exit status within 60 seconds becomes -1, which callers testing for 0 take as a failure.
  return {status.value_or(-1), tool.stdout_text()};
}

std::optional<std::pair<int, int>> x_pointer(const std::string& display) {
  auto [status, out] =
      run_tool(CORVANE_XDOTOOL, {"getmouselocation", "--shell"}, {{"DISPLAY", display}});
  if (status != 0) return std::nullopt;
  std::optional<int> x, y;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line "X=512" gives 512; other lines are ignored.
    if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
  }
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::string quoted_output(std::string text) {
  const std::string skipped = "[  SKIPPED ]";
  // The replacement is in lower case, so searching again from the same place cannot match it and
  // the loop ends.
  for (auto at = text.find(skipped); at != std::string::npos; at = text.find(skipped, at)) {
    text.replace(at, skipped.size(), "[ skipped  ]");
  }
  return text;
}

std::string console_lines(std::string text) {
  std::erase(text, '\r');
  return text;
}

void end_wine_session(const Stage& stage) {
  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [key, value] : stage.env) env[key] = value;
  // WINEPREFIX in env selects the server. -k kills it and -w then waits until it is gone; the
  // statuses are ignored, as there may be no server left to end.
  run_tool(CORVANE_WINESERVER, {"-k"}, env);
  run_tool(CORVANE_WINESERVER, {"-w"}, env);
}

}  // namespace corvane::testing::wine
