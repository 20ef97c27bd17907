// The system-independent parts of starting programs.
#include "receiver/platform/processes.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::platform {
namespace {

std::string quote_program(const std::string& program) {
  if (!program.empty() && program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t i = 0;
  while (true) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // Doubled, so that the closing quote stays a quote.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += arg[i++];
  }
  out += '"';
  return out;
}

}  // namespace

std::string expand_percent_references(std::string_view text, const EnvLookup& env) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::string name(text.substr(open + 1, close - open - 1));
    std::optional<std::string> value = name.empty() ? std::nullopt : env(name.c_str());
    out.append(value ? *value : std::string(text.substr(open, close - open + 1)));
    i = close + 1;
  }
  return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    line += i == 0 ? quote_program(argv[i]) : quote_argument(argv[i]);
  }
  return line;
}

bool runs_through_command_interpreter(const std::string& path) {
  // The file name part: after the last separator of either kind.
  std::string_view name = path;
  if (auto sep = name.find_last_of("\\/"); sep != std::string_view::npos) {
    name.remove_prefix(sep + 1);
  }
  // A colon in a file name names a stream of a file ("evil.bat::$DATA" is
  // evil.bat itself), or a drive ("C:evil.bat"): what it opens cannot be told.
  if (name.find(':') != std::string_view::npos) return true;
  // Windows drops trailing dots and blanks, no-break spaces included, from
  // a file name before it looks the file up.
  constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";
  for (;;) {
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
      name.remove_suffix(1);
    } else if (name.ends_with(NO_BREAK_SPACE)) {
      name.remove_suffix(NO_BREAK_SPACE.size());
    } else {
      break;
    }
  }
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bat" || ext == ".cmd";
}

}  // namespace corvane::platform
