/*
 * Appends events as JSON lines to a file that is opened once, at construction, if the environment
 * names one; otherwise every write returns at once.
 */
#include "receiver/platform/win32/shell_dump.hpp"

#include "receiver/platform/environment.hpp"
#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::platform::win32 {

ShellDump::ShellDump() {
  auto path = environment_variable(SHELL_DUMP_ENV);
  if (path && !path->empty()) _file = ::_wfopen(to_wide(*path).c_str(), L"ab");
}

ShellDump::~ShellDump() {
  if (_file != nullptr) std::fclose(_file);
}

void ShellDump::write(const char* event, Json fields) {
  if (_file == nullptr) return;
  Json line = Json::object();
  line["event"] = event;
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = *it;
  // Invalid UTF-8 is replaced because dump() would otherwise throw. Only the file write needs the
  // lock.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard lock(_mutex);
  std::fwrite(text.data(), 1, text.size(), _file);
  std::fflush(_file);
}

}  // namespace corvane::platform::win32
