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
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string UNINSTALL_KEY =
    R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane)";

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
    start_menu_entry_ = local_.parent_path() / "Roaming" / "Microsoft" / "Windows" /
                        "Start Menu" / "Programs" / "Corvane.lnk";
    // Whatever an earlier run left: no program, no entry, no data.
    end_wine_session(*stage_);
    fs::remove_all(install_dir_);
    fs::remove_all(data_dir_);
    wine({"reg", "delete", UNINSTALL_KEY, "/f"});
  }

  // Runs a Windows program (or a builtin such as "reg") to its end.
  std::pair<int, std::string> wine(std::vector<std::string> args) {
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [key, value] : stage_->env) env[key] = value;
    env["LOCALAPPDATA"] = std::nullopt;
    env["CORVANE_PLATFORM"] = std::nullopt;
    return run_tool(CORVANE_WINE, std::move(args), env);
  }

  // The values of the installed-apps entry ("reg query" lines
  // "    Name    REG_SZ    value"); empty when there is no entry.
  std::map<std::string, std::string> uninstall_entry() {
    auto [status, out] = wine({"reg", "query", UNINSTALL_KEY});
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

  void install(const std::vector<std::string>& switches = {}) {
    std::vector<std::string> args{setup_.string(), "/S"};
    args.insert(args.end(), switches.begin(), switches.end());
    auto started = std::chrono::steady_clock::now();
    auto [status, out] = wine(args);
    std::cerr << "silent install took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(fs::is_regular_file(install_dir_ / "corvane.exe")) << install_dir_;
  }

  // Runs the quiet uninstall command that the installed-apps entry names
  // (plus `extra`). The uninstaller copies itself away and lets the copy do
  // the work, so this waits until the copy has removed the program.
  void uninstall(const std::string& extra = "") {
    auto entry = uninstall_entry();
    ASSERT_TRUE(entry.count("QuietUninstallString")) << "no installed-apps entry";
    std::smatch m;
    std::string quiet = entry["QuietUninstallString"];
    ASSERT_TRUE(std::regex_match(quiet, m, std::regex(R"re("([^"]+)" /S)re"))) << quiet;
    std::vector<std::string> args{m[1], "/S"};
    if (!extra.empty()) args.push_back(extra);
    auto [status, out] = wine(args);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(wait_until([&] { return !fs::exists(install_dir_); }, std::chrono::seconds(60)))
        << "still there: " << install_dir_;
    end_wine_session(*stage_);  // the uninstaller's copy has ended too
  }

  std::optional<Stage> stage_;
  fs::path setup_ = windows_program("corvane-setup.exe");
  fs::path local_, install_dir_, data_dir_, start_menu_entry_;
};

TEST_F(InstallerUnderWine, SilentInstallRunsAndPairsAndUninstallKeepsTheData) {
  install();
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
  EXPECT_EQ(entry["QuietUninstallString"], "\"" + windows_dir + "\\uninstall.exe\" /S");

  {
    // The installed receiver: a packaged run, serving the web app it
    // brought, paired with the code its banner shows.
    auto options = wine_program(*stage_, install_dir_ / "corvane.exe", {"--headless"},
                                stage_->display());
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

  uninstall();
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

// The firewall step's commands as the Windows build gives them: the
// system's netsh and the program's own Windows path.
TEST_F(InstallerUnderWine, FirewallDryRunNamesNetshAndTheInstalledProgram) {
  install();
  auto [status, out] =
      wine({(install_dir_ / "corvane.exe").string(), "--allow-firewall", "--public", "--dry-run"});
  EXPECT_EQ(status, 0) << out;
  std::string windows_dir = uninstall_entry()["InstallLocation"];
  std::regex netsh(R"((^|\n)C:\\windows\\system32\\netsh\.exe advfirewall firewall )",
                   std::regex::icase);
  EXPECT_TRUE(std::regex_search(out, netsh)) << out;
  EXPECT_THAT(out, HasSubstr("program=" + windows_dir + "\\corvane.exe "));
  EXPECT_THAT(out, HasSubstr("protocol=UDP localport=8766 remoteip=localsubnet "
                             "profile=private,domain,public"));
  uninstall();
}

}  // namespace
}  // namespace corvane::testing::wine
