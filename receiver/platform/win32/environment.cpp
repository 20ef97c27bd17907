// GetEnvironmentVariableW, so that values outside the ANSI code page (a
// profile folder named after its user, say) reach the program intact.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/environment.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform {

std::optional<std::string> environment_variable(const char* name) {
  std::wstring wide_name = win32::to_wide(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // A variable set to the empty text reports 0 as well, without an error.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed between the two calls
  return win32::to_utf8(value.data(), length);
}

}  // namespace corvane::platform
