#pragma once
// The Windows desktop shell (platform/shell.hpp): the GUI thread's loop on a
// message-only window, the notification-area icon on a thread of its own,
// and the status window drawn with GDI.
#include <memory>

#include "receiver/platform/shell.hpp"
#include "receiver/platform/win32/shell_dump.hpp"

namespace corvane::platform::win32 {

// Call on the thread that will run the loop (the GUI thread).
std::unique_ptr<Shell> make_shell();

std::unique_ptr<TrayIcon> make_shell_tray_icon(TrayIconOptions options, ShellDump& dump);
// GUI thread.
std::unique_ptr<Window> make_shell_window(WindowOptions options, ShellDump& dump);

}  // namespace corvane::platform::win32
