#pragma once
// The system's own console tools (netsh, ...), run to their end without a
// command interpreter and without a console window. Paths and arguments
// cross this interface as UTF-8 text.
#include <string>
#include <vector>

namespace corvane::platform {

struct ToolOutcome {
  bool ran = false;   // the program started and ended
  int exit_code = 0;  // its exit status when it ran
  std::string error;  // why it did not run
};

// The full path of a program in the system folder (GetSystemDirectoryW on
// Windows, e.g. "C:\Windows\System32\netsh.exe"); empty where there is no
// such folder (away from Windows).
std::string system_tool_path(const std::string& file_name);

// Runs `program` (an absolute path) with the argument vector `program`
// followed by `args`, without a console window, its standard streams
// discarded, and waits for it to end. Away from Windows nothing is run and
// `ran` is false. Never throws.
ToolOutcome run_system_tool(const std::string& program, const std::vector<std::string>& args);

}  // namespace corvane::platform
