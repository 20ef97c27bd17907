#pragma once
// Renaming a file or folder within one volume, never over an existing one.
// A running executable may be renamed this way (on Windows too).
#include <filesystem>

namespace corvane::platform {

// Renames `from` to `to`, failing (std::errc::file_exists) when `to`
// exists, and makes the rename durable before it returns. Throws
// std::filesystem::filesystem_error.
void move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the file `from` over the file `to` in one step: at every moment
// `to` names either the old file or the new one. Durable before it
// returns. False, with `ec` set, when the system refuses (Windows will not
// replace the image of a running program).
bool replace_path(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::error_code& ec);

// Makes a file's data durable. Throws std::filesystem::filesystem_error.
void sync_file(const std::filesystem::path& file);

}  // namespace corvane::platform
