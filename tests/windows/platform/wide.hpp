#pragma once
// UTF-8 and UTF-16 conversions for the tests, and an environment variable
// set for the length of a scope.
#include <optional>
#include <string>

namespace corvane::testing {

std::string narrow(const std::wstring& text);
std::wstring widen(const std::string& text);

class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring _name;
  std::optional<std::wstring> _old;
};

}  // namespace corvane::testing
