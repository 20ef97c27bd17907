#pragma once
// The tar archive a package holds. Packing an install folder is
// deterministic: the executable and everything under "controller/", entries
// sorted by path, fixed times, owners and modes (folders and the executable
// 0755, other files 0644), pax format written by libarchive. The same
// folder always gives the same bytes, so the client can rebuild the
// installed version's tar and check it against the index.
//
// Unpacking accepts only what packing writes: regular files and folders
// under relative paths. Absolute paths, "..", links, devices and anything
// else are refused before any of it lands on disk.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::updater {

inline constexpr const char* CONTROLLER_FOLDER = "controller";

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tar of `install_dir`'s `executable_name` and its controller folder.
// Throws PackageError (a missing executable, a link, an unreadable file).
std::string pack_install_folder(const std::filesystem::path& install_dir,
                                const std::string& executable_name);

// The same tar handed to `sink` piece by piece as it is written; files are
// read in small blocks, so the tar is never held whole.
void pack_install_folder_to(const std::filesystem::path& install_dir,
                            const std::string& executable_name,
                            const std::function<void(std::string_view)>& sink);

// The SHA-256 (hex) of pack_install_folder's tar, streamed.
std::string install_folder_tar_sha256(const std::filesystem::path& install_dir,
                                      const std::string& executable_name);

// Unpacks `tar` into `target`, which must not exist yet. On any refusal or
// failure `target` is removed again and PackageError is thrown.
void unpack_tar_safely(std::string_view tar, const std::filesystem::path& target);

// Whether a path from an archive is a safe relative path (no root, drive,
// backslash, "." or ".." part).
bool is_safe_entry_path(std::string_view path);

}  // namespace corvane::updater
