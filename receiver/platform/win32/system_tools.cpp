// The tool started by create_process with CREATE_NO_WINDOW, so that a
// console tool started from a windowed (or elevated, console-less) process
// shows nothing; waits for its exit code.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/system_tools.hpp"

#include "receiver/platform/win32/create_process.hpp"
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
    win32::CreatedProcess process = win32::create_process(program, args, CREATE_NO_WINDOW);
    if (!process.started()) return {false, 0, win32::error_text(process.error())};
    ToolOutcome outcome;
    DWORD code = 0;
    if (::WaitForSingleObject(process.handle(), INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.handle(), &code)) {
      outcome.ran = true;
      outcome.exit_code = static_cast<int>(code);
    } else {
      outcome.error = win32::error_text(::GetLastError());
    }
    return outcome;
  } catch (const std::exception& e) {
    return {false, 0, e.what()};
  }
}

}  // namespace corvane::platform
