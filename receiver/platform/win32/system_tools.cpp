// CreateProcessW with the tool's full path as the application name and
// CREATE_NO_WINDOW, so that a console tool started from a windowed (or
// elevated, console-less) process shows nothing; waits for its exit code.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/system_tools.hpp"

#include "receiver/platform/processes.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform {

std::string system_tool_path(const std::string& file_name) {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  return win32::to_utf8(path + win32::to_wide(file_name));
}

ToolOutcome run_system_tool(const std::string& program, const std::vector<std::string>& args) {
  try {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring application = win32::to_wide(program);
    std::wstring command = win32::to_wide(windows_command_line(argv));
    std::vector<wchar_t> command_buffer(command.begin(), command.end());
    command_buffer.push_back(L'\0');  // CreateProcessW may write to it

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), command_buffer.data(), nullptr, nullptr,
                          /*bInheritHandles=*/FALSE, CREATE_NO_WINDOW,
                          /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/nullptr, &startup,
                          &process)) {
      return {false, 0, win32::error_text(::GetLastError())};
    }
    ::CloseHandle(process.hThread);
    ToolOutcome outcome;
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.hProcess, &code)) {
      outcome.ran = true;
      outcome.exit_code = static_cast<int>(code);
    } else {
      outcome.error = win32::error_text(::GetLastError());
    }
    ::CloseHandle(process.hProcess);
    return outcome;
  } catch (const std::exception& e) {
    return {false, 0, e.what()};
  }
}

}  // namespace corvane::platform
