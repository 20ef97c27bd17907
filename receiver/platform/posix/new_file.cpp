#include "receiver/platform/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace corvane::platform {

FileNameLimit file_name_limit() { return FileNameLimit{NameUnit::utf8_bytes, 255}; }

NewFile::NewFile(fs::path path, std::intptr_t handle) : _path(std::move(path)), _handle(handle) {}

NewFile::NewFile(NewFile&& other) noexcept : _path(std::move(other._path)), _handle(other._handle) {
  other._handle = -1;
}

NewFile::~NewFile() {
  if (_handle >= 0) ::close(static_cast<int>(_handle));
}

std::optional<NewFile> NewFile::create(const fs::path& path, std::error_code& ec) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  ec.clear();
  return NewFile(path, fd);
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(_handle), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fs::filesystem_error("cannot write file", _path,
                                 std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void NewFile::flush_to_disk() {
  if (_handle < 0) return;
  if (::fsync(static_cast<int>(_handle)) != 0) {
    throw fs::filesystem_error("cannot flush file", _path,
                               std::error_code(errno, std::generic_category()));
  }
}

void NewFile::close() {
  if (_handle < 0) return;
  int fd = static_cast<int>(_handle);
  _handle = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    throw fs::filesystem_error("cannot close file", _path,
                               std::error_code(errno, std::generic_category()));
  }
}

}  // namespace corvane::platform
