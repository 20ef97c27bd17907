#pragma once
// CreateProcessW as this layer calls it: the program's full path as the
// application name, so the system never searches for it; the command line of
// the argument vector by the C runtime's rules (windows_command_line); no
// handle inherited; the default startup information; the receiver's own
// environment and current directory.
#include <string>
#include <vector>

#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform::win32 {

// A process that create_process started, or the system's error code when it
// did not start. Holds the process handle and closes it when it goes.
class CreatedProcess {
 public:
  CreatedProcess(HANDLE process, DWORD error) : _process(process), _error(error) {}
  ~CreatedProcess() {
    if (_process != nullptr) ::CloseHandle(_process);
  }
  CreatedProcess(const CreatedProcess&) = delete;
  CreatedProcess& operator=(const CreatedProcess&) = delete;

  bool started() const { return _process != nullptr; }
  HANDLE handle() const { return _process; }
  DWORD error() const { return _error; }

 private:
  HANDLE _process;
  DWORD _error;
};

// Starts `program` (an absolute path) with the argument vector `program`
// followed by `args` and the given creation flags. Throws only when memory
// runs out.
CreatedProcess create_process(const std::string& program, const std::vector<std::string>& args,
                              DWORD creation_flags);

}  // namespace corvane::platform::win32
