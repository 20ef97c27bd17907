// The input helper's pipe on Windows: the helper's server end (one pipe per
// session, created first by the helper, local clients only, a security
// descriptor that admits SYSTEM and the session's user, and clients whose
// program lies in the helper's own install folder), the receiver's client
// end (which checks the server's program the same way), and the thread's
// desktop following the input desktop.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/input_helper.hpp"
#include "receiver/input/helper_protocol.hpp"
#include "receiver/input/secure_attention.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/win32/helper_service.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <sddl.h>
#include <wtsapi32.h>

#include <cwctype>
#include <filesystem>
#include <thread>

namespace corvane::platform {
namespace {

log::Logger logger() { return log::get("receiver.platform.input_helper"); }

constexpr DWORD PIPE_BUFFER = 64 * 1024;

std::uint32_t own_session() {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return session;
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring process_image(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  const BOOL ok = ::QueryFullProcessImageNameW(process, 0, path.data(), &length);
  ::CloseHandle(process);
  if (!ok) return {};
  path.resize(length);
  return path;
}

// Whether the process's program lies in `folder`.
bool program_in_folder(DWORD pid, const std::wstring& folder, std::string& program) {
  const std::wstring image = process_image(pid);
  program = win32::to_utf8(image);
  if (image.empty() || folder.empty()) return false;
  return lower(std::filesystem::path(image).parent_path().wstring()) ==
         lower(std::filesystem::path(folder).wstring());
}

// Whether the process runs the program the helper service is registered
// with (only administrators can change that registration).
bool is_registered_helper(DWORD pid, std::string& program) {
  const std::wstring image = process_image(pid);
  program = win32::to_utf8(image);
  const std::optional<std::wstring> registered = registered_helper_program();
  return !image.empty() && registered && lower(image) == lower(*registered);
}

std::wstring token_user_sid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// The user signed in to the session: from the session's token where this
// process may ask for it (SYSTEM), else this process's own user (a helper
// started by hand runs as that user).
std::wstring session_user_sid(std::uint32_t session) {
  HANDLE token = nullptr;
  if (::WTSQueryUserToken(session, &token)) {
    std::wstring sid = token_user_sid(token);
    ::CloseHandle(token);
    if (!sid.empty()) return sid;
  }
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    std::wstring sid = token_user_sid(token);
    ::CloseHandle(token);
    return sid;
  }
  return {};
}

class PipeLink final : public HelperLink {
 public:
  explicit PipeLink(HANDLE pipe) : _pipe(pipe) {}
  ~PipeLink() override { ::CloseHandle(_pipe); }
  PipeLink(const PipeLink&) = delete;
  PipeLink& operator=(const PipeLink&) = delete;

  bool write(const std::string& frame) override {
    DWORD written = 0;
    return ::WriteFile(_pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
           written == frame.size();
  }

 private:
  HANDLE _pipe;
};

std::wstring desktop_name(HDESK desktop) {
  wchar_t name[256] = {};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name), &needed)) return {};
  return name;
}

class ThreadDesktops final : public DesktopSwitcher {
 public:
  std::string thread_desktop() override {
    return win32::to_utf8(desktop_name(::GetThreadDesktop(::GetCurrentThreadId())));
  }
  std::optional<std::string> input_desktop() override {
    HDESK desktop = ::OpenInputDesktop(0, FALSE, GENERIC_ALL);
    if (desktop == nullptr) return std::nullopt;
    std::wstring name = desktop_name(desktop);
    ::CloseDesktop(desktop);
    return win32::to_utf8(name);
  }
  bool switch_to_input() override {
    HDESK desktop = ::OpenInputDesktop(0, FALSE, GENERIC_ALL);
    if (desktop == nullptr) return false;
    if (!::SetThreadDesktop(desktop)) {
      ::CloseDesktop(desktop);
      return false;
    }
    // The thread's previous desktop stays open while the thread is on it.
    if (_current != nullptr) ::CloseDesktop(_current);
    _current = desktop;
    return true;
  }

 private:
  HDESK _current = nullptr;
};

// Serves one connected client until it goes or breaks the protocol.
void serve_client(HANDLE pipe, input::HelperDispatcher& dispatcher) {
  std::string buffer(PIPE_BUFFER, '\0');
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) ||
        read == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE && error != ERROR_SUCCESS) {
        logger()->info("Input helper: the connection ended: {}", win32::error_text(error));
      }
      return;
    }
    if (!dispatcher.receive(std::string_view(buffer.data(), read))) return;
  }
}

}  // namespace

bool secure_attention_available() {
  HMODULE sas = ::LoadLibraryExW(L"sas.dll", nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (sas == nullptr) return false;
  ::FreeLibrary(sas);
  return true;
}

std::unique_ptr<HelperLink> connect_session_helper(std::string& why) {
  const std::wstring name = win32::to_wide(helper_pipe_name(own_session()));
  // Identification only: the helper may learn who connects, never act as
  // this user.
  HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    why = "no helper serves this session (" + win32::error_text(::GetLastError()) + ")";
    return nullptr;
  }
  ULONG server = 0;
  std::string program;
  if (!::GetNamedPipeServerProcessId(pipe, &server) || !is_registered_helper(server, program)) {
    ::CloseHandle(pipe);
    why = "the pipe's server is not the installed helper (" + program + ")";
    logger()->warn("Refusing the input helper pipe: its server '{}' is not the helper service's",
                   log::safe(program));
    return nullptr;
  }
  return std::make_unique<PipeLink>(pipe);
}

int run_input_helper(const std::string& client_folder) {
  const std::wstring clients = win32::to_wide(client_folder);
  const std::uint32_t session = own_session();
  const std::wstring name = win32::to_wide(helper_pipe_name(session));
  const std::wstring user = session_user_sid(session);
  if (user.empty()) {
    logger()->error("Input helper: cannot tell the session's user");
    return 1;
  }
  // Generic all to SYSTEM and the session's user; nobody else, and the
  // protection keeps inherited entries out.
  const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    logger()->error("Input helper: no security descriptor: {}",
                    win32::error_text(::GetLastError()));
    return 1;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE pipe = ::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      PIPE_BUFFER, 0, &attributes);
  ::LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    logger()->error("Input helper: cannot create {}: {}", helper_pipe_name(session),
                    win32::error_text(::GetLastError()));
    return 1;
  }
  auto desktops = std::make_shared<ThreadDesktops>();
  input::SendInputDriver direct(
      std::make_shared<DesktopFollowingInput>(bind_input_api(), desktops));
  // Ctrl+Alt+Del is the service's to send (SendSAS); the helper asks for it.
  input::SecureAttentionDriver driver(direct, request_secure_attention);
  logger()->info("Input helper serving {} for session {}", helper_pipe_name(session), session);
  for (;;) {
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      logger()->warn("Input helper: waiting for a client failed: {}",
                     win32::error_text(::GetLastError()));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    ULONG client = 0;
    std::string program;
    if (!::GetNamedPipeClientProcessId(pipe, &client) ||
        !program_in_folder(client, clients, program)) {
      logger()->warn("Input helper: refused a client outside the install folder: '{}'",
                     log::safe(program));
    } else {
      logger()->info("Input helper: client {} connected", client);
      input::HelperDispatcher dispatcher(driver);
      serve_client(pipe, dispatcher);
      logger()->info("Input helper: client {} left after {} operations ({} dropped)", client,
                     dispatcher.applied(), dispatcher.dropped());
    }
    ::DisconnectNamedPipe(pipe);
  }
}

}  // namespace corvane::platform
