#pragma once
// Compiled-in constants, the environment settings and the directory rules.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "receiver/platform/environment.hpp"

namespace corvane::config {

inline constexpr const char* APP_NAME = "Corvane";
// The program's version: each executable may carry its own (the CMake cache
// variable CORVANE_VERSION sets the receiver's; see receiver/version.cpp).
extern const char* const VERSION;
inline constexpr const char* PROTOCOL_VERSION = "0.1.0";

inline constexpr const char* DEFAULT_HOST = "0.0.0.0";
inline constexpr const char* DEFAULT_PORT = "8765";
inline constexpr const char* DEFAULT_DISCOVERY_PORT = "8766";

// An integer setting as it was given: `text` is its canonical decimal form
// (what a banner or URL shows), `value` the number, saturated at the limits
// of int64 so that no input overflows. No range check is made here.
struct IntSetting {
  std::string text;
  std::int64_t value = 0;
};

struct Settings {
  std::string HOST;
  IntSetting PORT;
  IntSetting DISCOVERY_PORT;
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using platform::EnvLookup;

std::optional<std::string> process_env(const char* name);

// Parses a base-10 integer: optional white space around, an optional sign,
// digits that may be grouped by single underscores. Throws SettingsError.
IntSetting parse_int_setting(const std::string& name, const std::string& value);

// Reads the three settings; throws SettingsError for a bad integer.
Settings read_settings(const EnvLookup& env = process_env);

// The per-user data directory, created (with its parents) on every call:
// Corvane in the folder LOCALAPPDATA names, or .corvane in the home folder
// when it is unset or empty. Throws std::filesystem::filesystem_error when
// it cannot be created.
std::string data_dir();
// The same for a given LOCALAPPDATA value and home folder.
std::string data_dir_from(const std::optional<std::string>& local_app_data,
                          const std::string& home);

// The resource directory that holds the `controller` folder. A binary run
// from the build tree it was built in is a development run and finds the
// source tree; any other binary is a packaged run and finds its resources
// beside the executable.
std::string get_base_path();

}  // namespace corvane::config
