// The project headers come first (see windows.hpp).
#include "receiver/platform/win32/create_process.hpp"

#include "receiver/platform/processes.hpp"
#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::platform::win32 {

CreatedProcess create_process(const std::string& program, const std::vector<std::string>& args,
                              DWORD creation_flags) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring application = to_wide(program);
  std::wstring command = to_wide(windows_command_line(argv));
  std::vector<wchar_t> command_buffer(command.begin(), command.end());
  command_buffer.push_back(L'\0');  // CreateProcessW may write to it

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(application.c_str(), command_buffer.data(), nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, creation_flags,
                        /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/nullptr, &startup,
                        &process)) {
    return {nullptr, ::GetLastError()};
  }
  ::CloseHandle(process.hThread);
  return {process.hProcess, 0};
}

}  // namespace corvane::platform::win32
