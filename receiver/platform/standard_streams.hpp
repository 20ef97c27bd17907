#pragma once
// Where standard output and standard error go. The Windows build is a
// windowed program, which starts without a console: its streams exist only
// when the program that started it handed them over (a redirection to a
// file or a pipe).
#include <string_view>

namespace corvane::platform {

// For a console run: standard output and error that were not handed over
// are connected to the console of the program that started this one, when
// it has one. Streams that were handed over are kept.
void attach_parent_console() noexcept;

// For a windowed run: standard output or error that was not handed over
// writes to the null device from now on; one that was is kept.
void discard_missing_standard_streams() noexcept;

// Writes all of `text` to standard error's descriptor, below the C
// library's stream: a write that blocks on an unread pipe holds no lock that
// the exit-time flush of the streams would wait for. Gives up on an error.
void write_standard_error(std::string_view text) noexcept;

}  // namespace corvane::platform
