#pragma once
// The virtual desktop's foreground, played from a file so that tests (and
// anyone trying the receiver out) can put an administrator window or the
// secure desktop in front: CORVANE_VIRTUAL_FOREGROUND names the file, read
// afresh on every question. Its first line is one of
//
//   ok
//   elevated Task Manager        (the state, a blank, the program's name)
//   secure_desktop
//   unknown
//
// A missing or empty file (or no variable) is ok; any other text is unknown.
#include <string>

#include "receiver/platform/foreground.hpp"

namespace corvane::platform {

inline constexpr const char* VIRTUAL_FOREGROUND_ENV = "CORVANE_VIRTUAL_FOREGROUND";

// The state a line of that file plays.
ForegroundState parse_virtual_foreground(const std::string& line);
// Reads the file; an empty path or a missing file is ok.
ForegroundState read_virtual_foreground(const std::string& path);

}  // namespace corvane::platform
