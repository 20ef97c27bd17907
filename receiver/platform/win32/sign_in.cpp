// Start at sign-in: a value under the per-user Run key, the program's path
// in double quotes.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/sign_in.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

std::string register_start_at_sign_in(const std::string& name, const std::string& program,
                                      const std::string& argument) {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return win32::error_text(static_cast<unsigned long>(status));
  std::wstring value = L"\"" + win32::to_wide(program) + L"\"";
  if (!argument.empty()) value += L" " + win32::to_wide(argument);
  status = ::RegSetValueExW(key, win32::to_wide(name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string()
                                 : win32::error_text(static_cast<unsigned long>(status));
}

std::string unregister_start_at_sign_in(const std::string& name) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return win32::error_text(static_cast<unsigned long>(status));
  status = ::RegDeleteValueW(key, win32::to_wide(name).c_str());
  ::RegCloseKey(key);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return win32::error_text(static_cast<unsigned long>(status));
}

std::optional<std::string> start_at_sign_in_program(const std::string& name) {
  std::wstring wide_name = win32::to_wide(name);
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, wide_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, wide_name.c_str(), RRF_RT_REG_SZ, nullptr,
                     value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  // "program" [argument]: the program is the quoted part.
  if (value.size() >= 2 && value.front() == L'"') {
    const std::size_t end = value.find(L'"', 1);
    if (end != std::wstring::npos) value = value.substr(1, end - 1);
  }
  return win32::to_utf8(value);
}

}  // namespace corvane::platform
