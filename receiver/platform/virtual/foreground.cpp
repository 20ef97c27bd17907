/*
 * Turns the first line of a file into a ForegroundState, with nothing kept between calls, so an
 * edit to the file shows at the next question.
 */
#include "receiver/platform/virtual/foreground.hpp"

#include <fstream>

#include "receiver/platform/folders.hpp"

namespace corvane::platform {

ForegroundState parse_virtual_foreground(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) return {};
  const std::size_t blank = text.find(' ');
  // Without a blank, find gives npos and substr takes the whole text. "elevated Task Manager"
  // splits at 8 into the state "elevated" and the app "Task Manager".
  std::optional<ForegroundAccess> access = parse_foreground_access(text.substr(0, blank));
  if (!access) {
    return {ForegroundAccess::unknown, {}, "the virtual foreground file says '" + text + "'"};
  }
  ForegroundState state{*access, {}, {}};
  if (*access == ForegroundAccess::elevated) {
    state.app = blank == std::string::npos ? "a program" : text.substr(blank + 1);
  }
  if (*access == ForegroundAccess::unknown) state.detail = "the virtual foreground file says so";
  return state;
}

ForegroundState read_virtual_foreground(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  // A file that cannot be opened gives the same default state as an empty line.
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  return parse_virtual_foreground(line);
}

}  // namespace corvane::platform
