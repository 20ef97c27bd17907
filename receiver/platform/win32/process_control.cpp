// Processes on Windows: the command line split as the C runtime splits it,
// process handles to wait for or end a process, CreateProcessW for a
// restart.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/process_control.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <shellapi.h>

namespace corvane::platform {
namespace {

class ProcessHandle {
 public:
  ProcessHandle(DWORD access, ProcessId pid)
      : _handle(::OpenProcess(access, FALSE, static_cast<DWORD>(pid))),
        _error(_handle == nullptr ? ::GetLastError() : 0) {}
  ~ProcessHandle() {
    if (_handle != nullptr) ::CloseHandle(_handle);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return _handle; }
  // OpenProcess names no process of that id.
  bool no_such_process() const { return _handle == nullptr && _error == ERROR_INVALID_PARAMETER; }

 private:
  HANDLE _handle;
  DWORD _error;
};

DWORD milliseconds(std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0) return 0;
  if (timeout.count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
  return static_cast<DWORD>(timeout.count());
}

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::to_utf8(std::wstring(argv[i])));
  ::LocalFree(argv);
  return args;
}

StartOutcome start_program(const std::string& program, const std::vector<std::string>& args) {
  return start_detached(program, args);
}

bool wait_for_process_exit(ProcessId pid, std::chrono::milliseconds timeout) {
  ProcessHandle process(SYNCHRONIZE, pid);
  if (process.get() == nullptr) return process.no_such_process();
  return ::WaitForSingleObject(process.get(), milliseconds(timeout)) == WAIT_OBJECT_0;
}

std::string process_executable_path(ProcessId pid) {
  ProcessHandle process(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, pid);
  if (process.get() == nullptr) return {};
  if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return {};  // ended
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) return {};
  buffer.resize(size);
  return win32::to_utf8(buffer);
}

bool end_process(ProcessId pid, std::chrono::milliseconds timeout) {
  ProcessHandle process(PROCESS_TERMINATE | SYNCHRONIZE, pid);
  if (process.get() == nullptr) return process.no_such_process();
  if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return true;
  ::TerminateProcess(process.get(), 1);
  return ::WaitForSingleObject(process.get(), milliseconds(timeout)) == WAIT_OBJECT_0;
}

}  // namespace corvane::platform
