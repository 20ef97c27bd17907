#include "tests/windows/platform/wide.hpp"

#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::testing {

std::string narrow(const std::wstring& text) { return platform::win32::to_utf8(text); }
std::wstring widen(const std::string& text) { return platform::win32::to_wide(text); }

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : _name(name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size > 0) {
    std::wstring old(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, old.data(), size);
    old.resize(length);
    _old = old;
  }
  ::SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(_name.c_str(), _old ? _old->c_str() : nullptr);
}

}  // namespace corvane::testing
