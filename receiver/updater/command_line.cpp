/*
 * Copies argument lists while leaving out an option together with its value.
 */
#include "receiver/updater/command_line.hpp"

#include <algorithm>
#include <string_view>

#include "receiver/updater/apply.hpp"

namespace corvane::updater {

std::vector<std::string> without_wait_pid(const std::vector<std::string>& args) {
  return without_option(args, WAIT_PID_ARG);
}

std::vector<std::string> without_option(const std::vector<std::string>& args, const char* word) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == word) {
      // {"--wait-pid", "42", "--background"} becomes {"--background"}; a word in last place has no
      // value, and the loop simply ends.
      ++i;  // and its value
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

}  // namespace corvane::updater
