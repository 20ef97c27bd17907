#pragma once
// A file this process creates for writing, never one that already exists:
// the creation fails when anything of that name is there (a file, a folder,
// a link, even one that points nowhere), so nothing is opened again,
// followed or truncated. O_EXCL on POSIX, CREATE_NEW on Windows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace corvane::platform {

// How the file system measures the length of one file name (a path
// component), and the most it allows: 255 bytes on Linux, 255 UTF-16 code
// units on Windows.
enum class NameUnit { utf8_bytes, utf16_units };
struct FileNameLimit {
  NameUnit unit = NameUnit::utf8_bytes;
  std::size_t max = 255;
};
FileNameLimit file_name_limit();

class NewFile {
 public:
  // The created file; nullopt with `ec` set when it could not be created,
  // std::errc::file_exists when the name is taken.
  static std::optional<NewFile> create(const std::filesystem::path& path, std::error_code& ec);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();  // closes the file when still open

  // Writes all of `bytes`. Throws std::filesystem::filesystem_error.
  void write(std::string_view bytes);
  // Makes the data written so far durable (fsync, FlushFileBuffers).
  // Throws std::filesystem::filesystem_error.
  void flush_to_disk();
  // Closes the file. Throws std::filesystem::filesystem_error when the
  // system reports a failure while closing (a write that failed late).
  void close();

  const std::filesystem::path& path() const { return _path; }

 private:
  NewFile(std::filesystem::path path, std::intptr_t handle);

  std::filesystem::path _path;
  std::intptr_t _handle;  // the descriptor or HANDLE; -1 once closed
};

}  // namespace corvane::platform
