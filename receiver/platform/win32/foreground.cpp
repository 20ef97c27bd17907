// The questions behind "does input reach the program in front?", asked of
// the system: the input desktop (OpenInputDesktop), the foreground window's
// process (GetForegroundWindow, GetWindowThreadProcessId), integrity levels
// (OpenProcess with PROCESS_QUERY_LIMITED_INFORMATION, OpenProcessToken,
// TokenIntegrityLevel) and the program's file description.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/foreground.hpp"

#include "receiver/platform/win32/wide_text.hpp"

#include <filesystem>
#include <vector>

namespace corvane::platform {
namespace {

// A handle closed when it goes out of scope.
struct Closer {
  HANDLE handle = nullptr;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  explicit Closer(HANDLE h) : handle(h) {}
  ~Closer() {
    if (handle != nullptr) ::CloseHandle(handle);
  }
};

std::optional<std::uint32_t> token_integrity(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  Closer closer(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
    return std::nullopt;
  }
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  PSID sid = label->Label.Sid;
  if (sid == nullptr || !::IsValidSid(sid)) return std::nullopt;
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, count - 1U));
}

std::wstring image_path(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  Closer closer(process);
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD length = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      path.resize(length);
      return path;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    path.resize(path.size() * 2);
  }
  return {};
}

// The file description of the program's version resource ("Task Manager"
// for Taskmgr.exe); empty when it has none.
std::wstring file_description(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  std::vector<Translation> tried;
  if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &length)) {
    tried.assign(translations, translations + length / sizeof(Translation));
  }
  // US English in Unicode, where the table names none.
  tried.push_back({0x0409, 0x04b0});
  for (const Translation& t : tried) {
    wchar_t key[64];
    ::swprintf(key, sizeof(key) / sizeof(key[0]), L"\\StringFileInfo\\%04x%04x\\FileDescription",
               t.language, t.code_page);
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &chars) &&
        value != nullptr && chars > 1) {
      std::wstring text(value);
      while (!text.empty() && text.back() == L' ') text.pop_back();
      if (!text.empty()) return text;
    }
  }
  return {};
}

class SystemForegroundQueries final : public ForegroundQueries {
 public:
  std::optional<std::string> input_desktop_name() override {
    HDESK desktop = ::OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (desktop == nullptr) return std::nullopt;
    wchar_t name[256] = {};
    DWORD needed = 0;
    const BOOL read = ::GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name), &needed);
    ::CloseDesktop(desktop);
    if (!read) return std::nullopt;
    return win32::to_utf8(std::wstring(name));
  }

  std::uint32_t foreground_process() override {
    HWND window = ::GetForegroundWindow();
    if (window == nullptr) return 0;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    return pid;
  }

  std::optional<std::uint32_t> own_integrity() override {
    return token_integrity(::GetCurrentProcess());
  }

  std::optional<std::uint32_t> process_integrity(std::uint32_t pid) override {
    if (pid == ::GetCurrentProcessId()) return own_integrity();
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    Closer closer(process);
    return token_integrity(process);
  }

  std::string program_name(std::uint32_t pid) override {
    const std::wstring path = image_path(pid);
    if (path.empty()) return {};
    std::wstring name = file_description(path);
    if (name.empty()) name = std::filesystem::path(path).stem().wstring();
    return win32::to_utf8(name);
  }
};

}  // namespace

std::unique_ptr<ForegroundQueries> system_foreground_queries() {
  return std::make_unique<SystemForegroundQueries>();
}

ForegroundState system_foreground_state() {
  SystemForegroundQueries queries;
  return decide_foreground(queries);
}

}  // namespace corvane::platform
