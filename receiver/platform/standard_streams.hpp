#pragma once
// Where standard output and standard error go. The Windows build is a
// windowed program, which starts without a console: its streams exist only
// when the program that started it handed them over (a redirection to a
// file or a pipe).
#include <functional>
#include <string>
#include <string_view>

namespace corvane::platform {

// For a console run: standard output and error that were not handed over
// are connected to the console of the program that started this one, when
// it has one. Streams that were handed over are kept.
void attach_parent_console() noexcept;

// For a console run, once the streams are set: standard output and error
// that are a console get the UTF-8 output code page and virtual-terminal
// processing (ANSI colour sequences). False when standard output is a
// console that cannot take those sequences; output that is not a console
// (a file, a pipe) takes them as bytes, and gives true.
bool prepare_console_output() noexcept;

// Writes UTF-8 `text` to standard output in one piece and flushes it: to a
// console as one call, so that a line another thread logs meanwhile comes
// before or after it, never inside it.
void write_standard_output(const std::string& text) noexcept;

// For a console run on Windows: when its console is closed, or the user
// signs out or the system shuts down (CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
// CTRL_SHUTDOWN_EVENT), `stop` runs on a thread of the system's, and the
// process is ended as soon as it returns: it returns once the receiver has
// ended in order. Empty: no handler. Elsewhere these are signals (SIGHUP,
// SIGTERM), and this does nothing.
void on_console_end(std::function<void()> stop);

// For a windowed run: standard output or error that was not handed over
// writes to the null device from now on; one that was is kept.
void discard_missing_standard_streams() noexcept;

// Whether standard error is a terminal (a console window on Windows) that a
// person reads as it scrolls, rather than a file or a pipe.
bool standard_error_is_terminal() noexcept;

// Writes all of `text` to standard error's descriptor, below the C
// library's stream: a write that blocks on an unread pipe holds no lock that
// the exit-time flush of the streams would wait for. Gives up on an error.
void write_standard_error(std::string_view text) noexcept;

}  // namespace corvane::platform
