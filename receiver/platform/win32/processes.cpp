// Programs started detached (create_process.hpp), and the search path and
// environment references of the wide Win32 calls.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/processes.hpp"

#include "receiver/platform/win32/create_process.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <cwctype>
#include <vector>

namespace corvane::platform {
namespace {

static_assert(LAUNCH_CREATION_FLAGS == (DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP));

constexpr const wchar_t* DEFAULT_PATHEXT = L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

// The value of an environment variable; nullopt when it is not set.
std::optional<std::wstring> env_var(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return parts;
}

bool iends_with(const std::wstring& text, const std::wstring& suffix) {
  if (suffix.empty() || suffix.size() > text.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::towlower(text[text.size() - suffix.size() + i]) != std::towlower(suffix[i])) {
      return false;
    }
  }
  return true;
}

// "C:\dir" or "\\server\share": a folder that does not depend on the
// current directory or drive.
bool is_absolute_folder(const std::wstring& dir) {
  if (dir.size() >= 3 && std::iswalpha(dir[0]) && dir[1] == L':' &&
      (dir[2] == L'\\' || dir[2] == L'/')) {
    return true;
  }
  return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && dir[0] == dir[1];
}

bool is_file(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

StartOutcome start_detached(const std::string& program, const std::vector<std::string>& args) {
  try {
    win32::CreatedProcess process = win32::create_process(program, args, LAUNCH_CREATION_FLAGS);
    if (!process.started()) {
      DWORD error = process.error();
      bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return {missing ? StartStatus::not_found : StartStatus::failed, win32::error_text(error)};
    }
    return {StartStatus::started, {}};
  } catch (const std::exception& e) {
    return {StartStatus::failed, e.what()};
  }
}

std::optional<std::string> find_on_search_path(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  std::optional<std::wstring> path = env_var(L"PATH");
  if (!path) return std::nullopt;
  std::wstring wide_name = win32::to_wide(name);

  std::vector<std::wstring> extensions = split(env_var(L"PATHEXT").value_or(DEFAULT_PATHEXT), L';');
  std::vector<std::wstring> candidates;
  bool has_extension = false;
  for (const auto& ext : extensions) has_extension = has_extension || iends_with(wide_name, ext);
  if (has_extension) {
    candidates.push_back(wide_name);
  } else {
    for (const auto& ext : extensions) {
      if (!ext.empty()) candidates.push_back(wide_name + ext);
    }
  }

  for (std::wstring dir : split(*path, L';')) {
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (!is_absolute_folder(dir)) continue;  // never the current directory
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    for (const auto& candidate : candidates) {
      if (is_file(dir + candidate)) return win32::to_utf8(dir + candidate);
    }
  }
  return std::nullopt;
}

std::string expand_env_references(const std::string& text) {
  std::wstring source = win32::to_wide(text);
  if (source.empty()) return text;
  // Unset references are left as written by the system itself.
  DWORD size = ::ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::wstring out(size, L'\0');
  DWORD written = ::ExpandEnvironmentStringsW(source.c_str(), out.data(), size);
  if (written == 0 || written > size) return text;
  out.resize(written - 1);  // the count includes the terminating null
  return win32::to_utf8(out);
}

}  // namespace corvane::platform
