#include "receiver/platform/move_path.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void move_path(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error != EINVAL && error != ENOSYS) {
      throw fs::filesystem_error("cannot move", from, to,
                                 std::error_code(error, std::generic_category()));
    }
    // A file system without the no-replace flag: check, then rename.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
      throw fs::filesystem_error("cannot move", from, to,
                                 std::make_error_code(std::errc::file_exists));
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      throw fs::filesystem_error("cannot move", from, to,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  sync_folder(to.parent_path());
  if (from.parent_path() != to.parent_path()) sync_folder(from.parent_path());
}

bool replace_path(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return false;
  }
  ec.clear();
  sync_folder(to.parent_path());
  if (from.parent_path() != to.parent_path()) sync_folder(from.parent_path());
  return true;
}

void sync_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
  }
  if (error != 0) {
    throw fs::filesystem_error("cannot flush file", file,
                               std::error_code(error, std::generic_category()));
  }
}

}  // namespace corvane::platform
