#pragma once
// The virtual desktop's shell: tray mode runs on it unchanged, and what a
// user would see (the menu tree, the window's views) is written as journal
// lines; menu choices and window button presses come from a control file
// that tests append JSON lines to. docs/virtual-shell.md lists both.
#include <memory>
#include <string>

#include "receiver/platform/shell.hpp"

namespace corvane::platform {

// Names the control file the virtual shell reads commands from.
inline constexpr const char* VIRTUAL_SHELL_CONTROL_ENV = "CORVANE_VIRTUAL_SHELL_CONTROL";

// `journal_path` and `control_path` may be empty (nothing journalled, no
// commands). The screen is the primary monitor's size.
std::unique_ptr<Shell> make_virtual_shell(const std::string& journal_path,
                                          const std::string& control_path, ScreenSize screen);

}  // namespace corvane::platform
