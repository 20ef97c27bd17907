#pragma once
// Starting programs in the terms of Windows process creation: a program file
// and an argument vector, never a command interpreter. Paths and arguments
// cross this interface as UTF-8 text.
//
// Portable code starts programs through Platform::start_detached, which on
// Windows and on the X11 desktop is start_detached below, on the virtual
// platform records the launch in its journal instead, and without a desktop
// always fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/platform/environment.hpp"

namespace corvane::platform {

// DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP: no console, and no share in
// the receiver's console signals.
inline constexpr std::uint32_t LAUNCH_CREATION_FLAGS = 0x00000008 | 0x00000200;

enum class StartStatus {
  started,
  not_found,  // the program file does not exist
  failed,     // anything else; `error` says what
};

struct StartOutcome {
  StartStatus status = StartStatus::failed;
  std::string error;
};

// Starts `program`, an absolute path, with the argument vector `program`
// followed by `args`, inheriting the environment and current directory, and
// neither waits for nor tracks it. The system is told the program's full
// path, so it never searches for it. On Windows the program is detached
// (LAUNCH_CREATION_FLAGS); elsewhere it runs in a session of its own with
// standard input, output and error on /dev/null, signals at their defaults
// and no other descriptor of this process, and is reaped when it ends.
// Never throws.
StartOutcome start_detached(const std::string& program, const std::vector<std::string>& args);

// The full path of the program file `name` in a folder of the executable
// search path (PATH; on Windows trying the extensions of PATHEXT unless the
// name has one), or nullopt. Only a bare name is looked up; a name with a
// folder part is not, and neither the current directory nor a relative or
// empty entry of PATH is ever searched.
std::optional<std::string> find_on_search_path(const std::string& name);

// Replaces each %NAME% by the value of the environment variable NAME; a
// reference to a variable that is not set stays as written.
std::string expand_env_references(const std::string& text);

// The same expansion over any environment (the POSIX implementation's
// engine; pure).
std::string expand_percent_references(std::string_view text, const EnvLookup& env);

// The Windows command line of an argument vector: the program name (quoted
// when it is empty or holds a blank or tab, without escapes, as the C
// runtime reads it), then each argument by the C runtime's rules: quoted
// when it is empty or holds white space or a quote, with backslashes doubled
// before a quote and at the end, and each quote escaped. Pure.
std::string windows_command_line(const std::vector<std::string>& argv);

// Whether Windows would run the file through its command interpreter
// (a .bat or .cmd script, in any letter case, with the trailing dots, blanks
// and no-break spaces that Windows ignores), or might: a file name with a
// colon (a stream such as "evil.bat::$DATA"). Such files are never started.
bool runs_through_command_interpreter(const std::string& path);

}  // namespace corvane::platform
