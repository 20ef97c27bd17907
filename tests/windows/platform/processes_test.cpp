// CreateProcessW with the argument quoting, the search path and environment
// references, with this program itself as the child (see main.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/processes.hpp"
#include "tests/windows/platform/wide.hpp"

#include "receiver/platform/win32/windows.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::StartStatus;

// The file's content once it can be read and is not empty. The child
// renames it into place, and for a moment after the rename its handle may
// still keep others from opening the file.
std::optional<std::string> wait_for_file(const fs::path& path, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream out;
      out << in.rdbuf();
      if (!out.str().empty()) return out.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

TEST(ProcessesTest, ArgumentsArriveAsGiven) {
  std::random_device rd;
  fs::path out = fs::temp_directory_path() /
                 platform::path_from_utf8("corvane args ü " + std::to_string(rd()) + ".json");
  const std::vector<std::string> args = {
      "plain",
      "with space",
      "",
      "quote\"inside",
      "trailing\\",
      "two\\\\\"more",
      "tab\there",
      "%PATH%",
      "a&b|c>d",
      "Zo\xC3\xAB \xE2\x82\xAC\xF0\x9F\x98\x80",
      "\\\\server\\share\\",
      "end\"",
  };
  std::vector<std::string> argv = {"--echo-args", platform::path_to_utf8(out)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto outcome = platform::start_detached(platform::executable_path(), argv);
  ASSERT_EQ(outcome.status, StartStatus::started) << outcome.error;
  auto written = wait_for_file(out, std::chrono::seconds(20));
  ASSERT_TRUE(written) << "the child wrote nothing";
  EXPECT_EQ(Json::parse(*written), Json(args));
  fs::remove(out);
}

TEST(ProcessesTest, MissingProgramIsNotFound) {
  auto outcome = platform::start_detached("C:\\corvane\\no such program.exe", {});
  EXPECT_EQ(outcome.status, StartStatus::not_found) << outcome.error;
}

TEST(ProcessesTest, BareNamesAreFoundOnTheSearchPathWithTheirExtension) {
  auto cmd = platform::find_on_search_path("cmd");
  ASSERT_TRUE(cmd);
  fs::path found = platform::path_from_utf8(*cmd);
  EXPECT_TRUE(found.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(found));
  std::string name = platform::path_to_utf8(found.filename());
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(name, "cmd.exe");
  EXPECT_EQ(platform::find_on_search_path("corvane-no-such-program"), std::nullopt);
  EXPECT_EQ(platform::find_on_search_path("system32\\cmd.exe"), std::nullopt);
}

TEST(ProcessesTest, EnvironmentReferencesExpand) {
  auto root = platform::environment_variable("SystemRoot");
  ASSERT_TRUE(root);
  EXPECT_EQ(platform::expand_env_references("%SystemRoot%\\notepad.exe"), *root + "\\notepad.exe");
  EXPECT_EQ(platform::expand_env_references("%CORVANE_NOT_SET_ANYWHERE%\\x"),
            "%CORVANE_NOT_SET_ANYWHERE%\\x");
}

// The file a path opens, by volume and index; nullopt when it opens nothing.
std::optional<std::pair<DWORD, ULONGLONG>> file_identity(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// Every spelling of a script's name is refused, and in particular each one
// under which this system's file lookup really opens the script.
TEST(ProcessesTest, ScriptsAreRefusedUnderEveryNameThatOpensThem) {
  const fs::path dir = fs::temp_directory_path() / "corvane-script-names";
  fs::create_directories(dir);
  const fs::path script = dir / "evil.bat";
  std::ofstream(script) << "@echo off\r\n";
  const auto target = file_identity(script.wstring());
  ASSERT_TRUE(target);
  const std::vector<std::wstring> names = {
      L"evil.bat",        L"EVIL.BAT",       L"evil.bat.",       L"evil.bat  ", L"evil.bat. .",
      L"evil.bat::$DATA", L"evil.bat\u00A0", L"evil.bat\u00A0.", L"evil.bat:x"};
  int opened = 0;
  for (const auto& name : names) {
    const std::wstring path = dir.wstring() + L"\\" + name;
    const std::string utf8 = narrow(path);
    EXPECT_TRUE(platform::runs_through_command_interpreter(utf8)) << utf8;
    if (file_identity(path) == target) {
      ++opened;
      std::printf("opens the script: %s\n", narrow(name).c_str());
    }
  }
  EXPECT_GE(opened, 4);  // the name itself, its upper case and the trailing dots and blanks
  EXPECT_FALSE(platform::runs_through_command_interpreter(narrow(dir.wstring() + L"\\evil.exe")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::testing
