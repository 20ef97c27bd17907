#pragma once
// UTF-8 and UTF-16 text for the wide Win32 calls, and the system's message
// for an error code. Include after the project headers (see windows.hpp).
#include "receiver/platform/win32/windows.hpp"

#include <string>
#include <string_view>

namespace corvane::platform::win32 {

inline std::string to_utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
  return out;
}

inline std::string to_utf8(const std::wstring& text) { return to_utf8(text.data(), text.size()); }

// Ill-formed UTF-8 becomes U+FFFD.
inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// "[WinError 2] The system cannot find the file specified."
inline std::string error_text(unsigned long code) {
  wchar_t* message = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                          message[length - 1] == L' ')) {
      --length;
    }
    text = to_utf8(message, length);
  }
  if (message != nullptr) ::LocalFree(message);
  if (text.empty()) text = "unknown error";
  return "[WinError " + std::to_string(code) + "] " + text;
}

}  // namespace corvane::platform::win32
