#pragma once
// What the Windows shell shows, read back from the system and written as
// JSON lines to the file named by CORVANE_SHELL_DUMP, for the checks that
// run the program under Wine (where the screen cannot show every glyph).
// Without the variable nothing is written. Any thread.
#include <cstdio>
#include <mutex>

#include "receiver/json.hpp"

namespace corvane::platform::win32 {

inline constexpr const char* SHELL_DUMP_ENV = "CORVANE_SHELL_DUMP";

class ShellDump {
 public:
  ShellDump();
  ~ShellDump();
  ShellDump(const ShellDump&) = delete;
  ShellDump& operator=(const ShellDump&) = delete;

  bool enabled() const { return _file != nullptr; }
  // Appends {"event": event, ...fields} as one line.
  void write(const char* event, Json fields = Json::object());

 private:
  std::mutex _mutex;
  std::FILE* _file = nullptr;
};

}  // namespace corvane::platform::win32
