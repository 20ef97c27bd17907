// The foreground questions asked of the system, and the decision over them,
// with a window of this program in front and with another program's. Under
// Wine every program runs at the same (high) integrity level and there is
// neither UIPI nor a secure desktop: the answers must all come out ok, and
// what the system said is printed for the record.
#include <gtest/gtest.h>

#include <iostream>

#include "receiver/platform/foreground.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "tests/windows/platform/edit_window.hpp"

namespace corvane::testing {
namespace {

std::string level_text(const std::optional<std::uint32_t>& level) {
  if (!level) return "unreadable";
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04x", static_cast<unsigned>(*level));
  return text;
}

TEST(ForegroundTest, OwnWindowInFrontIsOk) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  auto queries = platform::system_foreground_queries();
  const std::optional<std::string> desktop = queries->input_desktop_name();
  const std::uint32_t pid = queries->foreground_process();
  const std::optional<std::uint32_t> own = queries->own_integrity();
  const std::optional<std::uint32_t> theirs = queries->process_integrity(pid);
  const std::string name = queries->program_name(pid);
  std::cout << "CORVANE_FOREGROUND desktop=" << desktop.value_or("<cannot be opened>")
            << " pid=" << pid << " own=" << level_text(own) << " theirs=" << level_text(theirs)
            << " name=" << name << "\n";
  ASSERT_TRUE(desktop);
  EXPECT_EQ(*desktop, "Default");
  EXPECT_EQ(pid, ::GetCurrentProcessId());
  ASSERT_TRUE(own);
  EXPECT_GE(*own, platform::INTEGRITY_MEDIUM);
  EXPECT_EQ(theirs, own);
  EXPECT_EQ(name, "platform_tests");  // no version resource: the file name
  EXPECT_EQ(platform::system_foreground_state().access, platform::ForegroundAccess::ok);
}

TEST(ForegroundTest, AnotherProgramsLevelAndNameAreRead) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring command = L"notepad.exe";
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::WaitForInputIdle(process.hProcess, 10000);
  auto queries = platform::system_foreground_queries();
  const auto theirs = queries->process_integrity(process.dwProcessId);
  const std::string name = queries->program_name(process.dwProcessId);
  const platform::ForegroundState state = platform::system_foreground_state();
  std::cout << "CORVANE_FOREGROUND notepad level=" << level_text(theirs) << " name=" << name
            << " in_front=" << (queries->foreground_process() == process.dwProcessId)
            << " state=" << platform::foreground_access_name(state.access) << "\n";
  ::TerminateProcess(process.hProcess, 0);
  ::WaitForSingleObject(process.hProcess, 5000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(theirs, queries->own_integrity());
  EXPECT_FALSE(name.empty());
  // Same level: nothing is in the way.
  EXPECT_EQ(state.access, platform::ForegroundAccess::ok);
}

}  // namespace
}  // namespace corvane::testing
