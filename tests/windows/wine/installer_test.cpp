// The Windows installer under Wine: a silent install puts the program into
// the user's own Programs folder with a Start Menu entry and an entry in the
// installed-apps list; the installed receiver runs and pairs; the silent
// uninstall its entry names removes the program and that entry, and keeps
// the data folder unless asked to remove it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/windows/wine/shell_screen.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string UNINSTALL_KEY =
    R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane)";
const std::string RUN_KEY = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";

// The files under `dir`, for a failure message.
std::string listing(const fs::path& dir) {
  std::string text = dir.string() + ":";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    text += " " + fs::relative(it->path(), dir).string();
  }
  return text;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class InstallerUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    ASSERT_TRUE(fs::is_regular_file(setup_)) << setup_ << ": the windows.installer fixture";
    local_ = stage_->local_app_data();
    ASSERT_FALSE(local_.empty()) << "the prefix has no user folder";
    install_dir_ = local_ / "Programs" / "Corvane";
    data_dir_ = local_ / "Corvane";
    start_menu_entry_ = local_.parent_path() / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                        "Programs" / "Corvane.lnk";
    // Whatever an earlier run left: no program, no entry, no data.
    end_wine_session(*stage_);
    fs::remove_all(install_dir_);
    fs::remove_all(data_dir_);
    wine({"reg", "delete", UNINSTALL_KEY, "/f"});
    wine({"reg", "delete", RUN_KEY, "/v", "Corvane", "/f"});
    wine({"reg", "delete", R"(HKCU\Software\Corvane)", "/f"});  // the installer's own notes
  }

  // What an installed program sees of the tests' own settings: nothing, so
  // that it takes its defaults (ports 8765 and 8766, the Wine user's folders).
  static std::map<std::string, std::optional<std::string>> installed_environment() {
    return {{"LOCALAPPDATA", std::nullopt},
            {"CORVANE_PLATFORM", std::nullopt},
            {"CORVANE_PORT", std::nullopt},
            {"CORVANE_DISCOVERY_PORT", std::nullopt},
            {"CORVANE_HOST", std::nullopt}};
  }

  // Runs a Windows program (or a builtin such as "reg") to its end.
  std::pair<int, std::string> wine(std::vector<std::string> args) {
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [key, value] : stage_->env) env[key] = value;
    for (const auto& [key, value] : installed_environment()) env[key] = value;
    return run_tool(CORVANE_WINE, std::move(args), env);
  }

  // Runs a Windows program to its end with Wine's process trace on; its exit
  // status and the command line of every process started meanwhile (by it
  // or by its children), in order. `settle` waits for children that outlive
  // it (the uninstaller's copy) before the trace is read.
  std::pair<int, std::vector<std::string>> traced(
      std::vector<std::string> args, const std::function<void()>& settle = {},
      const std::map<std::string, std::optional<std::string>>& extra_env = {}) {
    auto options =
        wine_program(*stage_, args.front(), {args.begin() + 1, args.end()}, stage_->display());
    for (const auto& [key, value] : installed_environment()) options.env[key] = value;
    for (const auto& [key, value] : extra_env) options.env[key] = value;
    options.env["WINEDEBUG"] = "-all,+process";
    ReceiverProcess program(options, /*wait_listening=*/false);
    int status = program.wait_exit(std::chrono::seconds(120)).value_or(-1);
    if (settle) settle();
    std::vector<std::string> started;
    static const std::regex line(R"re(CreateProcessInternalW app .* cmdline L"(.*)"\r?$)re");
    std::istringstream lines(program.stderr_text());
    for (std::string text; std::getline(lines, text);) {
      std::smatch m;
      if (!std::regex_search(text, m, line)) continue;
      std::string command, escaped = m[1];
      for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) ++i;  // \\ and \" as Wine prints them
        command += escaped[i];
      }
      started.push_back(command);
    }
    return {status, started};
  }

  // The values of the installed-apps entry ("reg query" lines
  // "    Name    REG_SZ    value"); empty when there is no entry.
  std::map<std::string, std::string> uninstall_entry() { return registry_values(UNINSTALL_KEY); }

  std::map<std::string, std::string> registry_values(const std::string& key) {
    auto [status, out] = wine({"reg", "query", key});
    std::map<std::string, std::string> values;
    if (status != 0) return values;
    static const std::regex line(R"(^\s+(\S+)\s+REG_\w+\s+(.*?)\r?$)");
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      std::smatch m;
      if (std::regex_match(text, m, line)) values[m[1]] = m[2];
    }
    return values;
  }

  // A silent install with `switches`; the command lines it started.
  std::vector<std::string> install(
      const std::vector<std::string>& switches = {},
      const std::map<std::string, std::optional<std::string>>& extra_env = {}) {
    std::vector<std::string> args{setup_.string(), "/S"};
    args.insert(args.end(), switches.begin(), switches.end());
    auto started = std::chrono::steady_clock::now();
    auto [status, commands] = traced(args, {}, extra_env);
    std::cerr << "silent install took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_regular_file(install_dir_ / "corvane.exe")) << install_dir_;
    return commands;
  }

  // Runs the quiet uninstall command that the installed-apps entry names
  // (plus `extra`), which returns once the program is removed; its own
  // file and the folder follow a moment later.
  // The command lines it started.
  std::vector<std::string> uninstall(const std::string& extra = "") {
    auto entry = uninstall_entry();
    std::smatch m;
    std::string quiet = entry["QuietUninstallString"];
    if (!std::regex_match(quiet, m, std::regex(R"re("([^"]+)" /S (_\?=.+))re"))) {
      ADD_FAILURE() << "no quiet uninstall command: " << quiet;
      return {};
    }
    // _?= comes last.
    std::vector<std::string> args{m[1], "/S"};
    if (!extra.empty()) args.push_back(extra);
    args.push_back(m[2]);
    auto [status, commands] = traced(args, [&] {
      // It returned once the program was removed; only its own file and
      // the folder may still be going.
      EXPECT_FALSE(fs::exists(install_dir_ / "corvane.exe")) << "returned before the removal";
      EXPECT_FALSE(fs::exists(install_dir_ / "controller"));
      EXPECT_TRUE(wait_until([&] { return !fs::exists(install_dir_); }, std::chrono::seconds(60)))
          << "still there: " << listing(install_dir_);
      end_wine_session(*stage_);  // the uninstaller's copy has ended too
    });
    EXPECT_EQ(status, 0);
    return commands;
  }

  // The Windows path of the installed program, as the events start it.
  std::string program() { return uninstall_entry()["InstallLocation"] + "\\corvane.exe"; }

  // The command lines that start the installed program itself.
  std::vector<std::string> program_runs(const std::vector<std::string>& commands) {
    std::vector<std::string> runs;
    for (const auto& command : commands) {
      if (command.rfind("\"" + installed_ + "\"", 0) == 0) runs.push_back(command);
    }
    return runs;
  }

  // netsh's runs among them.
  static std::vector<std::string> netsh_runs(const std::vector<std::string>& commands) {
    std::vector<std::string> runs;
    static const std::regex netsh(R"(^C:\\windows\\system32\\netsh\.exe )", std::regex::icase);
    for (const auto& command : commands) {
      if (std::regex_search(command, netsh)) runs.push_back(command);
    }
    return runs;
  }

  std::optional<Stage> stage_;
  fs::path setup_ = windows_program("corvane-setup.exe");
  fs::path local_, install_dir_, data_dir_, start_menu_entry_;
  std::string installed_;  // program() once installed
};

// The system helper is chosen in the installer's elevated step only: the
// service is registered from a copy under Program Files and runs; the
// uninstaller stops and removes it with that copy.
TEST_F(InstallerUnderWine, InputHelperOptionRegistersTheServiceAndUninstallRemovesIt) {
  const fs::path helper = stage_->prefix() / "drive_c/Program Files/Corvane Input Helper";
  auto service_state = [&] {
    auto [status, out] = wine({"sc", "query", "CorvaneInputHelper"});
    if (status != 0) return std::string("absent");
    return std::string(out.find("RUNNING") != std::string::npos ? "running" : "other");
  };
  wine({"sc", "delete", "CorvaneInputHelper"});
  auto installing = install({"/INPUTHELPER"});
  installed_ = program();
  bool elevated = false;
  for (const auto& command : program_runs(installing)) {
    elevated = elevated || command.find("--install-service") != std::string::npos;
  }
  EXPECT_TRUE(elevated) << ::testing::PrintToString(installing);
  EXPECT_EQ(registry_values(R"(HKCU\Software\Corvane\Installer)")["InputHelper"], "0x1");
  EXPECT_EQ(service_state(), "running");
  EXPECT_TRUE(fs::is_regular_file(helper / "corvane.exe"));

  auto removing = uninstall();
  bool removed = false;
  for (const auto& command : removing) {
    removed = removed || command.find("--remove-service") != std::string::npos;
  }
  EXPECT_TRUE(removed) << ::testing::PrintToString(removing);
  EXPECT_EQ(service_state(), "absent");
  EXPECT_FALSE(fs::exists(helper));
}

TEST_F(InstallerUnderWine, SilentInstallRunsAndPairsAndUninstallKeepsTheData) {
  auto installing = install();
  installed_ = program();
  EXPECT_EQ(program_runs(installing),
            std::vector<std::string>{"\"" + installed_ + "\" --after-install"});
  EXPECT_TRUE(fs::is_directory(data_dir_)) << "--after-install makes the data folder";
  EXPECT_FALSE(registry_values(RUN_KEY).count("Corvane")) << "no start at sign-in unless asked";
  EXPECT_TRUE(fs::is_regular_file(install_dir_ / "controller" / "index.html"));
  EXPECT_TRUE(fs::is_regular_file(install_dir_ / "uninstall.exe"));
  EXPECT_TRUE(fs::is_regular_file(start_menu_entry_)) << start_menu_entry_;

  auto entry = uninstall_entry();
  EXPECT_EQ(entry["DisplayName"], "Corvane");
  EXPECT_EQ(entry["DisplayVersion"], "0.2.46");
  EXPECT_EQ(entry["NoModify"], "0x1");
  EXPECT_EQ(entry["NoRepair"], "0x1");
  std::string windows_dir = entry["InstallLocation"];
  EXPECT_THAT(windows_dir, ::testing::EndsWith(R"(\AppData\Local\Programs\Corvane)"));
  EXPECT_EQ(entry["UninstallString"], "\"" + windows_dir + "\\uninstall.exe\"");
  EXPECT_EQ(entry["QuietUninstallString"],
            "\"" + windows_dir + "\\uninstall.exe\" /S _?=" + windows_dir);
  EXPECT_EQ(entry["DisplayIcon"], windows_dir + "\\corvane.exe,0");
  // The shipped program is stripped; the build keeps the symbols beside it.
  EXPECT_LT(fs::file_size(install_dir_ / "corvane.exe"),
            fs::file_size(windows_program("corvane.exe")) * 3 / 4);
  EXPECT_TRUE(fs::is_regular_file(windows_program("corvane.exe.debug")));

  {
    // The installed receiver: a packaged run, serving the web app it
    // brought, paired with the code its banner shows.
    auto options =
        wine_program(*stage_, install_dir_ / "corvane.exe", {"--headless"}, stage_->display());
    ReceiverProcess receiver(options, /*wait_listening=*/false);
    ASSERT_TRUE(receiver.wait_for_log("Server listening on", std::chrono::seconds(60)))
        << receiver.stdout_text() << receiver.stderr_text();
    std::smatch code;
    std::string banner = receiver.stdout_text();
    ASSERT_TRUE(std::regex_search(banner, code, std::regex("Pairing code: (\\d{6})"))) << banner;
    HttpClient http(receiver.port());
    auto confirm = http.post_json("/api/pair/confirm",
                                  Json{{"code", code[1].str()}, {"device_name", "Installed"}});
    ASSERT_EQ(confirm.status, 200) << confirm.body;
    EXPECT_EQ(http.get("/api/devices", bearer(confirm.json()["token"])).status, 200);
    auto page = http.get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, read_file(install_dir_ / "controller" / "index.html"));
    receiver.kill();
  }
  end_wine_session(*stage_);
  ASSERT_TRUE(fs::is_regular_file(data_dir_ / "devices.json"));

  auto uninstalling = uninstall();
  EXPECT_EQ(program_runs(uninstalling),
            std::vector<std::string>{"\"" + installed_ + "\" --before-uninstall"});
  EXPECT_FALSE(fs::exists(start_menu_entry_));
  EXPECT_TRUE(uninstall_entry().empty());
  EXPECT_THAT(read_file(data_dir_ / "devices.json"), HasSubstr("\"Installed\""));
}

TEST_F(InstallerUnderWine, UninstallRemovesTheDataFolderWhenAsked) {
  install();
  fs::create_directories(data_dir_);
  std::ofstream(data_dir_ / "devices.json") << "{}";
  // A neighbour in the same folder stays.
  fs::path neighbour = local_ / "Corvane Notes";
  fs::create_directories(neighbour);

  uninstall("/REMOVEDATA");
  EXPECT_FALSE(fs::exists(data_dir_));
  EXPECT_TRUE(fs::is_directory(neighbour));
  EXPECT_TRUE(uninstall_entry().empty());
  fs::remove_all(neighbour);
}

// The options as switches: the program is told to start at sign-in, and
// the firewall step runs the program (elevated) for the rules, which runs
// exactly the netsh commands its dry run prints; the uninstaller removes
// them again. Wine's netsh accepts every command.
TEST_F(InstallerUnderWine, SwitchesStartAtSignInAndTheFirewallStep) {
  auto installing = install({"/STARTATSIGNIN", "/PUBLICFIREWALL"});
  installed_ = program();
  EXPECT_EQ(
      program_runs(installing),
      (std::vector<std::string>{"\"" + installed_ + "\" --allow-firewall --public",
                                "\"" + installed_ + "\" --after-install --start-at-sign-in"}));

  EXPECT_EQ(registry_values(RUN_KEY)["Corvane"], "\"" + installed_ + "\" --background");

  auto [status, dry] =
      wine({(install_dir_ / "corvane.exe").string(), "--allow-firewall", "--public", "--dry-run"});
  EXPECT_EQ(status, 0) << dry;
  std::vector<std::string> printed;
  std::istringstream lines(dry);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    printed.push_back(line);
  }
  ASSERT_EQ(printed.size(), 4u) << dry;
  EXPECT_THAT(printed[2], HasSubstr("program=" + installed_ + " "));
  EXPECT_THAT(printed[3], HasSubstr("protocol=UDP localport=8766 remoteip=localsubnet "
                                    "profile=private,domain,public"));
  EXPECT_EQ(netsh_runs(installing), printed);

  auto uninstalling = uninstall();
  EXPECT_EQ(program_runs(uninstalling),
            (std::vector<std::string>{"\"" + installed_ + "\" --before-uninstall",
                                      "\"" + installed_ + "\" --remove-firewall"}));
  EXPECT_EQ(netsh_runs(uninstalling),
            (std::vector<std::string>{printed[0], printed[1]}));  // the two deletes
  EXPECT_FALSE(registry_values(RUN_KEY).count("Corvane"));
}

// Installing over a running copy: the installer stops the receiver of
// that folder, replaces the program and starts it again in the tray; the
// paired phone's token still works with the new process.
TEST_F(InstallerUnderWine, SilentInstallOverARunningReceiverReplacesAndRestartsIt) {
  install();
  installed_ = program();
  auto options = wine_program(*stage_, install_dir_ / "corvane.exe", {}, stage_->display());
  auto running = std::make_unique<ReceiverProcess>(options, /*wait_listening=*/false);
  ASSERT_TRUE(running->wait_for_log("Server listening on", std::chrono::seconds(60)))
      << running->stderr_text();
  const int port = running->port();
  HttpClient http(port);
  const std::string token = pair_device(http, "Kept Phone");
  const std::string old_pid = read_file(data_dir_ / "receiver.pid");
  const fs::path program_file = install_dir_ / "corvane.exe";
  // Marked old, so that a replaced file shows (the build's file has the same
  // contents and time).
  const auto old_time = fs::last_write_time(program_file) - std::chrono::hours(24 * 365);
  fs::last_write_time(program_file, old_time);

  // The restarted receiver listens on the same port as the one it replaces.
  auto commands = install({}, {{"CORVANE_PORT", std::to_string(port)}});
  EXPECT_EQ(program_runs(commands),
            (std::vector<std::string>{"\"" + installed_ + "\" --before-uninstall",
                                      "\"" + installed_ + "\" --after-install",
                                      "\"" + installed_ + "\" --background"}));
  EXPECT_TRUE(running->wait_exit(std::chrono::seconds(10)).has_value())
      << "the old receiver still runs";
  EXPECT_NE(fs::last_write_time(program_file), old_time) << "the program file was not replaced";

  // The new receiver: another process, same pairings, the installed version.
  std::string new_pid;
  EXPECT_TRUE(wait_until(
      [&] {
        new_pid =
            fs::exists(data_dir_ / "receiver.pid") ? read_file(data_dir_ / "receiver.pid") : "";
        if (new_pid.empty() || new_pid == old_pid) return false;
        try {
          return HttpClient(port).get("/api/status").status == 200;
        } catch (const std::exception&) {
          return false;  // not listening yet
        }
      },
      std::chrono::seconds(60)))
      << "pid file: " << new_pid;
  HttpClient fresh(port);
  EXPECT_EQ(fresh.get("/api/devices", bearer(token)).status, 200);
  EXPECT_EQ(fresh.get("/api/status").json().value("version", ""),
            uninstall_entry()["DisplayVersion"]);
  end_wine_session(*stage_);
}

// The installer as a user meets it, over a receiver that runs in the tray:
// each page looked at (screenshots), Enter on each; the running receiver is
// replaced and started again, and the ticked "Run Corvane" of the Finish
// page brings its window up. The installed-apps list shows the entry.
TEST_F(InstallerUnderWine, InteractiveInstallOverARunningReceiverAndItsPages) {
  install();
  installed_ = program();
  auto running = std::make_unique<ReceiverProcess>(
      wine_program(*stage_, install_dir_ / "corvane.exe", {}, stage_->display()),
      /*wait_listening=*/false);
  ASSERT_TRUE(running->wait_for_log("Server listening on", std::chrono::seconds(60)))
      << running->stderr_text();
  const std::string old_pid = read_file(data_dir_ / "receiver.pid");

  auto options = wine_program(*stage_, setup_, {}, stage_->display());
  for (const auto& [key, value] : installed_environment()) options.env[key] = value;
  options.env["CORVANE_PORT"] = std::to_string(running->port());
  ReceiverProcess setup(options, /*wait_listening=*/false);
  const std::string display = stage_->display();
  auto page = [&](const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto screen = grab_screen(display, 0, 0, 1920, 1080);
    ASSERT_TRUE(screen);
    save_png(*screen, screenshot_dir() / ("installer-" + name + ".png"));
  };
  // Keys go to the installer once its window is up and has the focus (a
  // click on its header, away from every control).
  std::optional<XWindow> dialog;
  ASSERT_TRUE(wait_until(
      [&] {
        dialog = visible_window(display, "Corvane Setup ?");  // NSIS ends it with a blank
        return dialog.has_value();
      },
      std::chrono::seconds(60)));
  click_at(display, dialog->x + 20, dialog->y + 8, 1);
  ASSERT_NO_FATAL_FAILURE(page("1-components"));
  press_keys(display, {"Return"});
  ASSERT_NO_FATAL_FAILURE(page("2-folder"));
  press_keys(display, {"Return"});  // Install
  EXPECT_TRUE(running->wait_exit(std::chrono::seconds(30)).has_value())
      << "the running receiver was not stopped";
  // The files page moves on by itself to the Finish page.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_NO_FATAL_FAILURE(page("3-finish"));
  press_keys(display, {"Return"});  // Finish, with Run Corvane ticked
  EXPECT_EQ(setup.wait_exit(std::chrono::seconds(30)), 0) << setup.stderr_text();

  // A new receiver of the same data folder, whose window is up.
  std::string new_pid;
  EXPECT_TRUE(wait_until(
      [&] {
        new_pid =
            fs::exists(data_dir_ / "receiver.pid") ? read_file(data_dir_ / "receiver.pid") : "";
        return !new_pid.empty() && new_pid != old_pid;
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(wait_until([&] { return visible_window(display, "Corvane").has_value(); },
                         std::chrono::seconds(30)));
  ASSERT_NO_FATAL_FAILURE(page("4-running"));

  // The installed-apps list of Wine's control panel, with the entry's icon.
  ReceiverProcess apps(wine_program(*stage_, "control", {"appwiz.cpl"}, display),
                       /*wait_listening=*/false);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_NO_FATAL_FAILURE(page("5-installed-apps"));
  end_wine_session(*stage_);
}

}  // namespace
}  // namespace corvane::testing::wine
