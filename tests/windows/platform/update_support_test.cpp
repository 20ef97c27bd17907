// What applying an update needs of Windows: renaming the running program
// aside, the command line, waiting for and ending a process, and the Run
// key for start at sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/move_path.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/platform/sign_in.hpp"
#include "tests/windows/platform/wide.hpp"

#include "receiver/platform/win32/windows.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UpdateSupportTest, TheRunningProgramCanBeRenamedAsideAndBack) {
  fs::path self = platform::path_from_utf8(platform::executable_path());
  fs::path aside = self;
  aside += ".aside";
  platform::move_path(self, aside);
  EXPECT_FALSE(fs::exists(self));
  EXPECT_TRUE(fs::exists(aside));
  platform::move_path(aside, self);
  EXPECT_TRUE(fs::exists(self));
}

TEST(UpdateSupportTest, MovePathNeverReplaces) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("corvane-move-" + std::to_string(rd()));
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "a") << "a"; }
  { std::ofstream(dir / "b") << "b"; }
  EXPECT_THROW(platform::move_path(dir / "a", dir / "b"), fs::filesystem_error);
  platform::move_path(dir / "folder", dir / "moved folder");
  EXPECT_TRUE(fs::is_directory(dir / "moved folder"));
  fs::remove_all(dir);
}

TEST(UpdateSupportTest, CommandLineArgumentsAreThoseTheRuntimeSplit) {
  std::vector<std::string> expected;
  for (int i = 1; i < __argc; ++i) expected.push_back(narrow(__wargv[i]));
  EXPECT_EQ(platform::command_line_arguments(), expected);
}

TEST(UpdateSupportTest, WaitsForAndEndsAProcess) {
  std::wstring self = widen(platform::executable_path());
  std::wstring command = L"\"" + self + L"\" --sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
  ::CloseHandle(child.hThread);
  auto pid = static_cast<platform::ProcessId>(child.dwProcessId);

  EXPECT_FALSE(platform::wait_for_process_exit(pid, 100ms));
  EXPECT_EQ(fs::path(platform::path_from_utf8(platform::process_executable_path(pid))),
            fs::path(platform::path_from_utf8(platform::executable_path())));
  EXPECT_TRUE(platform::end_process(pid, 5000ms));
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(platform::wait_for_process_exit(pid, 0ms));
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(platform::current_process_id(), ::GetCurrentProcessId());
}

TEST(UpdateSupportTest, StartAtSignInIsAValueOfTheRunKey) {
  const std::string name = "Corvane platform test";
  const std::string program = "C:\\Program Files\\Corvane Test\\corv\xC3\xA4ne.exe";
  ASSERT_EQ(platform::register_start_at_sign_in(name, program), "");
  EXPECT_EQ(platform::start_at_sign_in_program(name), program);

  wchar_t value[512];
  DWORD size = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           widen(name).c_str(), RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(narrow(value), "\"" + program + "\"");

  EXPECT_EQ(platform::unregister_start_at_sign_in(name), "");
  EXPECT_EQ(platform::start_at_sign_in_program(name), std::nullopt);
  EXPECT_EQ(platform::unregister_start_at_sign_in(name), "");  // nothing left: no error
}

}  // namespace
}  // namespace corvane::testing
