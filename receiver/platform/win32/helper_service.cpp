// The helper service: registration (install, remove) through the service
// control manager, and the service itself, which starts the input helper in
// the active console session with its own LocalSystem token moved into that
// session, inside a job object that ends the helper with the service, and
// starts it again when it exits or the console session changes.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/win32/helper_service.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/input_helper.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <sddl.h>
#include <wtsapi32.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

log::Logger logger() { return log::get("receiver.platform.helper_service"); }

constexpr DWORD STOP_WAIT_MS = 10000;
// Where Windows reads whether services may send Ctrl+Alt+Del, and where the
// installer keeps what was there before, for the uninstaller to put back.
constexpr const wchar_t* POLICY_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* SAS_POLICY_VALUE = L"SoftwareSASGeneration";
constexpr const wchar_t* SAVED_KEY = L"SOFTWARE\\Corvane\\InputHelper";
constexpr const wchar_t* SAVED_VALUE = L"PreviousSoftwareSASGeneration";
// Saved when the policy had no value of its own.
constexpr DWORD NO_VALUE = 0xFFFFFFFF;
// 1: services may send it (3: services and ease of access programs).
constexpr DWORD SAS_BY_SERVICES = 1;
// An exiting helper is started again after this pause.
constexpr DWORD RESTART_PAUSE_MS = 1000;

std::wstring service_name() { return win32::to_wide(HELPER_SERVICE_NAME); }

struct ServiceHandle {
  SC_HANDLE handle;
  explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
  ~ServiceHandle() {
    if (handle != nullptr) ::CloseServiceHandle(handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
};

std::wstring in_quotes(const std::wstring& text) { return L"\"" + text + L"\""; }

// The folder of the installed helper: Program Files, which only
// administrators change, never the user's own install folder.
fs::path helper_folder() {
  wchar_t folder[MAX_PATH] = {};
  DWORD length = ::GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    length = ::GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
  }
  if (length == 0 || length >= MAX_PATH) return {};
  return fs::path(folder) / L"Corvane Input Helper";
}

// The first element of a service command line.
std::wstring first_element(const std::wstring& command) {
  if (!command.empty() && command.front() == L'"') {
    const std::size_t end = command.find(L'"', 1);
    return command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
  }
  return command.substr(0, command.find(L' '));
}

// ---- the running service ------------------------------------------------

struct ServiceState {
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  SERVICE_STATUS status{};
  HANDLE stop = nullptr;
  HANDLE session_change = nullptr;
  HANDLE secure_attention = nullptr;
  std::wstring client_folder;
};

// Ctrl+Alt+Del through sas.dll's SendSAS, as a service may send it.
void send_secure_attention() {
  HMODULE sas = ::LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (sas == nullptr) {
    logger()->warn("Ctrl+Alt+Del requested, but this Windows has no sas.dll");
    return;
  }
  using SendSas = VOID(WINAPI*)(BOOL);
  auto send = reinterpret_cast<SendSas>(reinterpret_cast<void*>(::GetProcAddress(sas, "SendSAS")));
  if (send == nullptr) {
    logger()->warn("Ctrl+Alt+Del requested, but sas.dll has no SendSAS");
  } else {
    logger()->info("Sending Ctrl+Alt+Del (SendSAS)");
    send(FALSE);
  }
  ::FreeLibrary(sas);
}

// This process's user (SYSTEM for the installed service).
std::wstring own_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sid;
  LPWSTR text = nullptr;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

// Only SYSTEM and the service's own user (SYSTEM again, for the installed
// service; the user who runs it where services run as a user) may signal it.
HANDLE create_secure_attention_event() {
  std::wstring sddl = L"D:P(A;;GA;;;SY)";
  const std::wstring own = own_user_sid();
  if (!own.empty()) sddl += L"(A;;GA;;;" + own + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE event = ::CreateEventW(&attributes, FALSE, FALSE, SECURE_ATTENTION_EVENT);
  ::LocalFree(descriptor);
  return event;
}

ServiceState& state() {
  static ServiceState s;
  return s;
}

void report(DWORD current, DWORD exit_code = NO_ERROR) {
  ServiceState& s = state();
  s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.status.dwCurrentState = current;
  s.status.dwWin32ExitCode = exit_code;
  s.status.dwControlsAccepted =
      current == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE : 0;
  s.status.dwWaitHint = current == SERVICE_RUNNING || current == SERVICE_STOPPED ? 0 : 3000;
  ::SetServiceStatus(s.status_handle, &s.status);
}

DWORD WINAPI control_handler(DWORD control, DWORD event, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      report(SERVICE_STOP_PENDING);
      ::SetEvent(state().stop);
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      if (event == WTS_CONSOLE_CONNECT || event == WTS_CONSOLE_DISCONNECT ||
          event == WTS_SESSION_LOGON) {
        ::SetEvent(state().session_change);
      }
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Starts the helper in `session`: this service's token, duplicated and moved
// into the session, on the session's interactive desktop, suspended until
// it is in the job.
HANDLE start_helper(DWORD session, HANDLE job) {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY |
                              TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                          &own)) {
    logger()->error("Helper service: no token: {}", win32::error_text(::GetLastError()));
    return nullptr;
  }
  HANDLE token = nullptr;
  const BOOL duplicated = ::DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                                             TokenPrimary, &token);
  ::CloseHandle(own);
  if (!duplicated) {
    logger()->error("Helper service: cannot duplicate its token: {}",
                    win32::error_text(::GetLastError()));
    return nullptr;
  }
  if (!::SetTokenInformation(token, TokenSessionId, &session, sizeof(session))) {
    logger()->warn("Helper service: cannot move the token into session {}: {}", session,
                   win32::error_text(::GetLastError()));
  }
  const std::wstring program = win32::to_wide(executable_path());
  std::wstring command = in_quotes(program) + L" " + win32::to_wide(HELPER_MODE_ARG) + L" " +
                         win32::to_wide(CLIENT_FOLDER_ARG) + L" " +
                         in_quotes(state().client_folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  wchar_t desktop[] = L"winsta0\\default";
  startup.lpDesktop = desktop;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessAsUserW(token, program.c_str(), command.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                             nullptr, nullptr, &startup, &process);
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!started) {
    logger()->error("Helper service: cannot start the helper: {}", win32::error_text(error));
    return nullptr;
  }
  if (!::AssignProcessToJobObject(job, process.hProcess)) {
    logger()->warn("Helper service: the helper is not in the job: {}",
                   win32::error_text(::GetLastError()));
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  logger()->info("Helper service: helper {} started in session {}", process.dwProcessId, session);
  return process.hProcess;
}

void WINAPI service_main(DWORD, LPWSTR*) {
  ServiceState& s = state();
  s.status_handle =
      ::RegisterServiceCtrlHandlerExW(service_name().c_str(), control_handler, nullptr);
  if (s.status_handle == nullptr) return;
  s.stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s.session_change = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  s.secure_attention = create_secure_attention_event();
  if (s.secure_attention == nullptr) {
    logger()->warn("Helper service: no Ctrl+Alt+Del event: {}",
                   win32::error_text(::GetLastError()));
  }
  // Closing the job (the service ending, however) ends the helper.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  report(SERVICE_RUNNING);
  logger()->info("Helper service running; clients from {}", win32::to_utf8(s.client_folder));

  bool stopping = false;
  while (!stopping) {
    const DWORD session = ::WTSGetActiveConsoleSessionId();
    HANDLE helper = session == 0xFFFFFFFF ? nullptr : start_helper(session, job);
    // The Ctrl+Alt+Del event is waited on last but one, and the helper last,
    // when there are both.
    std::vector<HANDLE> waits{s.stop, s.session_change};
    if (s.secure_attention != nullptr) waits.push_back(s.secure_attention);
    if (helper != nullptr) waits.push_back(helper);
    DWORD woke = 0;
    for (;;) {
      woke = ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                      helper != nullptr ? INFINITE : 2000);
      if (s.secure_attention == nullptr || woke != WAIT_OBJECT_0 + 2) break;
      send_secure_attention();
    }
    const bool helper_ended =
        helper != nullptr && woke == WAIT_OBJECT_0 + static_cast<DWORD>(waits.size()) - 1;
    if (woke == WAIT_OBJECT_0) stopping = true;
    if (helper != nullptr) {
      if (!helper_ended) ::TerminateProcess(helper, 0);
      ::WaitForSingleObject(helper, 2000);
      ::CloseHandle(helper);
      if (helper_ended) {
        logger()->warn("Helper service: the helper ended; starting it again");
        if (::WaitForSingleObject(s.stop, RESTART_PAUSE_MS) == WAIT_OBJECT_0) stopping = true;
      }
    }
  }
  ::CloseHandle(job);
  logger()->info("Helper service stopped");
  report(SERVICE_STOPPED);
}

bool wait_for_state(SC_HANDLE service, DWORD wanted) {
  for (DWORD waited = 0; waited < STOP_WAIT_MS; waited += 100) {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == wanted) return true;
    ::Sleep(100);
  }
  return false;
}

std::optional<DWORD> read_dword(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, size = sizeof(value), type = 0;
  if (::RegGetValueW(root, key, name, RRF_RT_REG_DWORD, &type, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool write_dword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  return ::RegSetKeyValueW(root, key, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

// Lets services send Ctrl+Alt+Del, keeping what the policy said before
// (once: a second install keeps the first one's note).
void allow_service_sas() {
  const std::optional<DWORD> before = read_dword(HKEY_LOCAL_MACHINE, POLICY_KEY, SAS_POLICY_VALUE);
  if (!read_dword(HKEY_LOCAL_MACHINE, SAVED_KEY, SAVED_VALUE)) {
    write_dword(HKEY_LOCAL_MACHINE, SAVED_KEY, SAVED_VALUE, before.value_or(NO_VALUE));
  }
  if (before == SAS_BY_SERVICES || before == 3) return;
  if (!write_dword(HKEY_LOCAL_MACHINE, POLICY_KEY, SAS_POLICY_VALUE, SAS_BY_SERVICES)) {
    logger()->warn("Cannot let services send Ctrl+Alt+Del (SoftwareSASGeneration)");
  }
}

// Puts the policy back as the installer found it.
void restore_sas_policy() {
  const std::optional<DWORD> saved = read_dword(HKEY_LOCAL_MACHINE, SAVED_KEY, SAVED_VALUE);
  if (!saved) return;
  if (*saved == NO_VALUE) {
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, POLICY_KEY, SAS_POLICY_VALUE);
  } else {
    write_dword(HKEY_LOCAL_MACHINE, POLICY_KEY, SAS_POLICY_VALUE, *saved);
  }
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, SAVED_KEY);
}

}  // namespace

void request_secure_attention() {
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, SECURE_ATTENTION_EVENT);
  if (event == nullptr) {
    logger()->warn("Ctrl+Alt+Del: no helper service to send it ({})",
                   win32::error_text(::GetLastError()));
    return;
  }
  ::SetEvent(event);
  ::CloseHandle(event);
  logger()->info("Ctrl+Alt+Del asked of the helper service");
}

std::optional<std::wstring> registered_helper_program() {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.handle == nullptr) return std::nullopt;
  ServiceHandle service(
      ::OpenServiceW(manager.handle, service_name().c_str(), SERVICE_QUERY_CONFIG));
  if (service.handle == nullptr) return std::nullopt;
  DWORD needed = 0;
  ::QueryServiceConfigW(service.handle, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(service.handle, config, needed, &needed)) return std::nullopt;
  if (config->lpBinaryPathName == nullptr) return std::nullopt;
  return first_element(config->lpBinaryPathName);
}

int run_helper_service(const std::string& client_folder) {
  state().client_folder = win32::to_wide(client_folder);
  std::wstring name = service_name();
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), service_main}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    logger()->error("Not started by the service control manager: {}",
                    win32::error_text(::GetLastError()));
    return 1;
  }
  return 0;
}

int install_helper_service() {
  const fs::path source = fs::path(win32::to_wide(executable_path()));
  const fs::path folder = helper_folder();
  if (folder.empty()) {
    logger()->error("No Program Files folder to install the helper in");
    return 1;
  }
  const fs::path target = folder / source.filename();
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.handle == nullptr) {
    logger()->error("Cannot reach the service control manager: {}",
                    win32::error_text(::GetLastError()));
    return 1;
  }
  // An earlier helper stops before its program is replaced.
  {
    ServiceHandle old(::OpenServiceW(manager.handle, service_name().c_str(),
                                     SERVICE_STOP | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (old.handle != nullptr && ::ControlService(old.handle, SERVICE_CONTROL_STOP, &status)) {
      wait_for_state(old.handle, SERVICE_STOPPED);
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    logger()->error("Cannot copy the helper to {}: {}", win32::to_utf8(target.wstring()),
                    ec.message());
    return 1;
  }
  const std::wstring command =
      in_quotes(target.wstring()) + L" " + win32::to_wide(SERVICE_MODE_ARG) + L" " +
      win32::to_wide(CLIENT_FOLDER_ARG) + L" " + in_quotes(source.parent_path().wstring());
  const std::wstring display = win32::to_wide(HELPER_SERVICE_DISPLAY_NAME);
  SC_HANDLE created = ::CreateServiceW(
      manager.handle, service_name().c_str(), display.c_str(), SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr,
      nullptr, nullptr, nullptr /* LocalSystem */, nullptr);
  if (created == nullptr && ::GetLastError() == ERROR_SERVICE_EXISTS) {
    created = ::OpenServiceW(manager.handle, service_name().c_str(), SERVICE_ALL_ACCESS);
    if (created != nullptr &&
        !::ChangeServiceConfigW(created, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, display.c_str())) {
      logger()->error("Cannot update the helper service: {}", win32::error_text(::GetLastError()));
      ::CloseServiceHandle(created);
      return 1;
    }
  }
  if (created == nullptr) {
    logger()->error("Cannot register the helper service: {}", win32::error_text(::GetLastError()));
    return 1;
  }
  ServiceHandle service(created);
  if (!::StartServiceW(service.handle, 0, nullptr) &&
      ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    logger()->error("Cannot start the helper service: {}", win32::error_text(::GetLastError()));
    return 1;
  }
  if (!wait_for_state(service.handle, SERVICE_RUNNING)) {
    logger()->error("The helper service did not start");
    return 1;
  }
  allow_service_sas();
  logger()->info("Helper service installed and running: {}", win32::to_utf8(command));
  return 0;
}

namespace {

// The service reports itself stopped before its helper, which ends with the
// service's job, has let go of the program file: a running program cannot be
// deleted, so the folder is tried again for a few seconds.
bool remove_helper_folder(const fs::path& folder) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::exists(folder, ec) && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int remove_helper_service() {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.handle == nullptr) return 1;
  ServiceHandle service(::OpenServiceW(manager.handle, service_name().c_str(),
                                       SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service.handle == nullptr) {
    if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
    logger()->error("Cannot open the helper service: {}", win32::error_text(::GetLastError()));
    return 1;
  }
  SERVICE_STATUS status{};
  if (::ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
    wait_for_state(service.handle, SERVICE_STOPPED);
  }
  if (!::DeleteService(service.handle) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    logger()->error("Cannot remove the helper service: {}", win32::error_text(::GetLastError()));
    return 1;
  }
  restore_sas_policy();
  const fs::path folder = helper_folder();
  if (!folder.empty() && !remove_helper_folder(folder)) {
    logger()->warn("Helper service removed, but its folder {} is still in use; remove it later",
                   log::safe(win32::to_utf8(folder.wstring())));
    return 0;
  }
  logger()->info("Helper service removed");
  return 0;
}

}  // namespace corvane::platform
