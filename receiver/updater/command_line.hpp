#pragma once
// The start-up arguments the update component writes: their spellings, and
// the edits of an argument list handed on to a restarted program (they are
// read by parse_program_arguments).
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/process_control.hpp"

namespace corvane::updater {

// Installer events: the installer runs the program with one of these, and
// the process ends once the event is handled.
inline constexpr const char* AFTER_INSTALL_ARG = "--after-install";
inline constexpr const char* START_AT_SIGN_IN_ARG = "--start-at-sign-in";
inline constexpr const char* BEFORE_UNINSTALL_ARG = "--before-uninstall";
// Tray mode without showing the window: the start at sign-in and the
// installer's restart of a receiver it stopped.
inline constexpr const char* BACKGROUND_ARG = "--background";

// `args` without any "--wait-pid" and the word after it.
std::vector<std::string> without_wait_pid(const std::vector<std::string>& args);

// `args` without any `word` and the word after it.
std::vector<std::string> without_option(const std::vector<std::string>& args, const char* word);

}  // namespace corvane::updater
