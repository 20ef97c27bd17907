#pragma once
// Where standard output and standard error go. The Windows build is a
// windowed program, which starts without a console: its streams exist only
// when the program that started it handed them over (a redirection to a
// file or a pipe).

namespace corvane::platform {

// For a console run: standard output and error that were not handed over
// are connected to the console of the program that started this one, when
// it has one. Streams that were handed over are kept.
void attach_parent_console() noexcept;

// For a windowed run: standard output or error that was not handed over
// writes to the null device from now on; one that was is kept.
void discard_missing_standard_streams() noexcept;

// Whether standard error is a terminal (a console window on Windows) that a
// person reads as it scrolls, rather than a file or a pipe.
bool standard_error_is_terminal() noexcept;

}  // namespace corvane::platform
