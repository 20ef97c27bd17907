#include "receiver/updater/command_line.hpp"

#include <algorithm>
#include <string_view>

#include "receiver/updater/apply.hpp"

namespace corvane::updater {

bool has_argument(const std::vector<std::string>& args, const char* word) {
  return std::find(args.begin(), args.end(), std::string_view(word)) != args.end();
}

std::optional<platform::ProcessId> wait_pid_argument(const std::vector<std::string>& args) {
  std::optional<platform::ProcessId> pid;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != WAIT_PID_ARG) continue;
    const std::string& text = args[i + 1];
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      pid.reset();
      continue;
    }
    unsigned long long value = std::stoull(text);
    if (value == 0 || value > 0xFFFFFFFFull) {
      pid.reset();
    } else {
      pid = static_cast<platform::ProcessId>(value);
    }
  }
  return pid;
}

std::vector<std::string> without_wait_pid(const std::vector<std::string>& args) {
  return without_option(args, WAIT_PID_ARG);
}

std::optional<std::string> argument_after(const std::vector<std::string>& args, const char* word) {
  std::optional<std::string> value;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == word) value = args[i + 1];
  }
  return value;
}

std::vector<std::string> without_option(const std::vector<std::string>& args, const char* word) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == word) {
      ++i;  // and its value
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

}  // namespace corvane::updater
