// CreateFileW with CREATE_NEW: the creation fails with ERROR_FILE_EXISTS
// when anything of that name exists.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/new_file.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::error_code last_error() {
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    return std::make_error_code(std::errc::file_exists);
  }
  return std::error_code(static_cast<int>(error), std::system_category());
}

}  // namespace

FileNameLimit file_name_limit() { return FileNameLimit{NameUnit::utf16_units, 255}; }

NewFile::NewFile(fs::path path, std::intptr_t handle) : _path(std::move(path)), _handle(handle) {}

NewFile::NewFile(NewFile&& other) noexcept : _path(std::move(other._path)), _handle(other._handle) {
  other._handle = -1;
}

NewFile::~NewFile() {
  if (_handle != -1) ::CloseHandle(as_handle(_handle));
}

std::optional<NewFile> NewFile::create(const fs::path& path, std::error_code& ec) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return std::nullopt;
  }
  ec.clear();
  return NewFile(path, reinterpret_cast<std::intptr_t>(handle));
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(as_handle(_handle), bytes.data(), want, &written, nullptr)) {
      throw fs::filesystem_error("cannot write file", _path, last_error());
    }
    bytes.remove_prefix(written);
  }
}

void NewFile::flush_to_disk() {
  if (_handle == -1) return;
  if (!::FlushFileBuffers(as_handle(_handle))) {
    throw fs::filesystem_error("cannot flush file", _path, last_error());
  }
}

void NewFile::close() {
  if (_handle == -1) return;
  HANDLE handle = as_handle(_handle);
  _handle = -1;
  if (!::CloseHandle(handle)) throw fs::filesystem_error("cannot close file", _path, last_error());
}

}  // namespace corvane::platform
