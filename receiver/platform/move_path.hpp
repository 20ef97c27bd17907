#pragma once
// Renaming a file or folder within one volume, never over an existing one.
// A running executable may be renamed this way (on Windows too).
#include <filesystem>

namespace corvane::platform {

// Renames `from` to `to`, failing (std::errc::file_exists) when `to`
// exists, and makes the rename durable before it returns. Throws
// std::filesystem::filesystem_error.
void move_path(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::platform
