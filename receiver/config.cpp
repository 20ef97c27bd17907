#include "receiver/config.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"

namespace fs = std::filesystem;

namespace corvane::config {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> process_env(const char* name) {
  return platform::environment_variable(name);
}

IntSetting parse_int_setting(const std::string& name, const std::string& value) {
  auto fail = [&]() -> SettingsError {
    return SettingsError("invalid value for " + name + ": '" + value +
                         "' is not a base-10 integer");
  };
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && is_space(value[begin])) ++begin;
  while (end > begin && is_space(value[end - 1])) --end;
  bool negative = false;
  if (begin < end && (value[begin] == '+' || value[begin] == '-')) {
    negative = value[begin] == '-';
    ++begin;
  }
  if (begin == end || !is_digit(value[begin]) || !is_digit(value[end - 1])) throw fail();

  std::string digits;
  for (std::size_t i = begin; i < end; ++i) {
    char c = value[i];
    if (is_digit(c)) {
      digits += c;
    } else if (c == '_' && is_digit(value[i - 1]) && is_digit(value[i + 1])) {
      continue;  // a single underscore between two digits
    } else {
      throw fail();
    }
  }

  std::size_t first = digits.find_first_not_of('0');
  std::string magnitude = first == std::string::npos ? "0" : digits.substr(first);

  IntSetting result;
  result.text = (negative && magnitude != "0" ? "-" : "") + magnitude;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  bool saturated = false;
  for (char c : magnitude) {
    int d = c - '0';
    if (v > (max - d) / 10) {
      saturated = true;
      break;
    }
    v = v * 10 + d;
  }
  result.value = saturated ? (negative ? min : max) : (negative ? -v : v);
  return result;
}

Settings read_settings(const EnvLookup& env) {
  Settings s;
  s.HOST = env("CORVANE_HOST").value_or(DEFAULT_HOST);
  s.PORT = parse_int_setting("CORVANE_PORT", env("CORVANE_PORT").value_or(DEFAULT_PORT));
  s.DISCOVERY_PORT = parse_int_setting(
      "CORVANE_DISCOVERY_PORT", env("CORVANE_DISCOVERY_PORT").value_or(DEFAULT_DISCOVERY_PORT));
  return s;
}

std::string data_dir() { return data_dir_from(process_env("LOCALAPPDATA"), platform::home_dir()); }

std::string data_dir_from(const std::optional<std::string>& local_app_data,
                          const std::string& home) {
  fs::path dir;
  if (local_app_data && !local_app_data->empty()) {
    dir = platform::path_from_utf8(*local_app_data) / APP_NAME;
  } else {
    dir = platform::path_from_utf8(home) / ".corvane";
  }
  fs::create_directories(dir);
  if (!fs::is_directory(dir)) {
    throw fs::filesystem_error("data directory is not a directory", dir,
                               std::make_error_code(std::errc::not_a_directory));
  }
  return platform::path_to_utf8(fs::absolute(dir));
}

std::string get_base_path() {
  std::error_code ec;
  fs::path exe_dir = platform::path_from_utf8(platform::executable_path()).parent_path();
  fs::path build_dir = platform::path_from_utf8(CORVANE_BUILD_ROOT);
  if (!exe_dir.empty() && !fs::equivalent(exe_dir, build_dir, ec)) {
    return platform::path_to_utf8(exe_dir);
  }
  return CORVANE_SOURCE_ROOT;
}

}  // namespace corvane::config
