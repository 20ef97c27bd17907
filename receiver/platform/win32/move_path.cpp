// MoveFileExW without MOVEFILE_REPLACE_EXISTING: renames files and folders
// within a volume, a running executable included, never over a target.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/move_path.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace corvane::platform {

void move_path(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD code = ::GetLastError();
    std::error_code ec = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                             ? std::make_error_code(std::errc::file_exists)
                             : std::error_code(static_cast<int>(code), std::system_category());
    throw fs::filesystem_error("cannot move", from, to, ec);
  }
}

bool replace_path(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return false;
  }
  ec.clear();
  return true;
}

void sync_file(const fs::path& file) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw fs::filesystem_error(
        "cannot flush file", file,
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  BOOL ok = ::FlushFileBuffers(h);
  DWORD code = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    throw fs::filesystem_error("cannot flush file", file,
                               std::error_code(static_cast<int>(code), std::system_category()));
  }
}

}  // namespace corvane::platform
