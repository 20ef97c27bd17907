// The profile folder, the executable's path and file replacement with the
// wide Win32 calls; paths are UTF-8 outside this file.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/folders.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

[[noreturn]] void throw_last_error(const char* what, const fs::path& path) {
  DWORD code = ::GetLastError();
  throw fs::filesystem_error(what, path,
                             std::error_code(static_cast<int>(code), std::system_category()));
}

std::wstring temp_suffix() {
  std::random_device rd;
  return L".tmp" + std::to_wstring(rd() % 1000000);
}

// Closes the handle once, on every way out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : _handle(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return _handle; }
  bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    bool ok = ::CloseHandle(_handle) != FALSE;
    _handle = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE _handle;
};

void write_all(HANDLE file, std::string_view bytes, const fs::path& temp) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) {
      throw_last_error("cannot write temporary file", temp);
    }
    data += written;
    left -= written;
  }
}

}  // namespace

std::string home_dir() {
  DWORD size = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", value.data(), size);
    if (length > 0 && length < size) return win32::to_utf8(value.data(), length);
  }
  PWSTR profile = nullptr;
  std::string result = ".";
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile))) {
    result = win32::to_utf8(profile, ::wcslen(profile));
  }
  ::CoTaskMemFree(profile);
  return result;
}

std::string executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return win32::to_utf8(buffer.data(), length);
    if (buffer.size() >= 32768) return {};  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  remove_atomic_write_leftovers(target);
  fs::path temp = target;
  temp += temp_suffix();
  {
    FileHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw_last_error("cannot create temporary file", temp);
    try {
      write_all(file.get(), bytes, temp);
      if (!::FlushFileBuffers(file.get())) throw_last_error("cannot flush temporary file", temp);
    } catch (...) {
      file.close();
      ::DeleteFileW(temp.c_str());
      throw;
    }
    if (!file.close()) {
      DWORD code = ::GetLastError();
      ::DeleteFileW(temp.c_str());
      ::SetLastError(code);
      throw_last_error("cannot close temporary file", temp);
    }
  }
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on disk.
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    ::SetLastError(code);
    throw_last_error("cannot replace file", target);
  }
}

}  // namespace corvane::platform
