#pragma once
// Folders and files as the operating system provides them. Paths cross this
// interface as UTF-8 text.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::platform {

// The user's profile folder (USERPROFILE on Windows, HOME elsewhere).
std::string home_dir();

// The absolute path of the running executable; empty when unknown.
std::string executable_path();

// Writes `bytes` to a temporary file in the target's folder, flushes it to
// disk and renames it over `target`, so that the target always holds either
// its old or its new content. Leftovers of earlier writes that a crash
// interrupted are removed first. Throws std::filesystem::filesystem_error.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files ("{target}.tmp" followed by digits) that an
// interrupted write_file_atomically left beside `target`. Never throws; a
// file that cannot be removed stays.
void remove_atomic_write_leftovers(const std::filesystem::path& target) noexcept;

inline std::filesystem::path path_from_utf8(std::string_view text) {
  std::u8string u8(text.begin(), text.end());
  return std::filesystem::path(u8);
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace corvane::platform
