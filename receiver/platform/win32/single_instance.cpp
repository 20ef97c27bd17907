// The claim on a data folder on Windows: a named mutex in the session's
// namespace, named after the folder, held for the process's life; and a
// message-only window of the same name on the claiming thread, to which a
// later start sends its request to show the window. The sender lets the
// holder take the foreground, which Windows would otherwise refuse it.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/single_instance.hpp"

#include <cstdint>
#include <cwchar>
#include <mutex>
#include <thread>

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/window_class.hpp"
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform {
namespace {

using win32::to_wide;

constexpr const wchar_t* REQUEST_CLASS = L"CorvaneInstance";
constexpr UINT WM_SHOW_REQUEST = WM_APP + 40;
// What the holder answers when it took the request.
constexpr LRESULT SHOWN = 0x5348;
constexpr UINT ANSWER_TIMEOUT_MS = 3000;
constexpr std::chrono::milliseconds CLAIM_RETRY{100};

// The folder's name for the mutex and the window: its full path, in lower
// case, hashed (FNV-1a, 64 bits), since a mutex name may not hold '\'.
std::wstring instance_name(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::wstring path = std::filesystem::absolute(data_dir, ec).wstring();
  if (ec) path = data_dir.wstring();
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 1469598103934665603ULL;
  for (wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ULL;
  }
  wchar_t text[40];
  std::swprintf(text, 40, L"Corvane.%016llx", static_cast<unsigned long long>(hash));
  return text;
}

class Win32InstanceLock final : public InstanceLock {
 public:
  Win32InstanceLock(HANDLE mutex, const std::wstring& name) : _mutex_handle(mutex) {
    HINSTANCE instance =
        win32::register_window_class(REQUEST_CLASS, &Win32InstanceLock::window_proc);
    _hwnd = ::CreateWindowExW(0, REQUEST_CLASS, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, this);
  }

  ~Win32InstanceLock() override {
    if (_hwnd != nullptr) {
      ::SetWindowLongPtrW(_hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(_hwnd);
    }
    ::ReleaseMutex(_mutex_handle);
    ::CloseHandle(_mutex_handle);
  }

  void on_show_request(std::function<void()> callback) override {
    std::lock_guard lock(_mutex);
    _callback = std::move(callback);
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = win32::window_owner<Win32InstanceLock>(hwnd, message, lparam);
    if (self != nullptr && message == WM_SHOW_REQUEST) return self->request();
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  LRESULT request() {
    std::function<void()> callback;
    {
      std::lock_guard lock(_mutex);
      callback = _callback;
    }
    if (!callback) return 0;
    callback();
    return SHOWN;
  }

  HANDLE _mutex_handle;
  HWND _hwnd = nullptr;
  std::mutex _mutex;
  std::function<void()> _callback;
};

std::unique_ptr<InstanceLock> try_claim(const std::wstring& name) {
  const std::wstring mutex_name = L"Local\\" + name;
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (mutex == nullptr) return nullptr;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another process made it; ownership was not given to us. An owner
    // that ended without releasing it leaves it abandoned, which we take.
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      return nullptr;
    }
  }
  return std::make_unique<Win32InstanceLock>(mutex, name);
}

}  // namespace

std::unique_ptr<InstanceLock> claim_instance(const std::filesystem::path& data_dir,
                                             std::chrono::milliseconds wait) {
  const std::wstring name = instance_name(data_dir);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (auto lock = try_claim(name)) return lock;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(CLAIM_RETRY);
  }
}

ShowRequest ask_running_instance_to_show(const std::filesystem::path& data_dir) {
  const std::wstring name = instance_name(data_dir);
  HWND holder = ::FindWindowExW(HWND_MESSAGE, nullptr, REQUEST_CLASS, name.c_str());
  if (holder == nullptr) {
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + name).c_str());
    if (mutex == nullptr) return ShowRequest::no_holder;
    ::CloseHandle(mutex);
    return ShowRequest::refused;  // still starting
  }
  DWORD pid = 0;
  ::GetWindowThreadProcessId(holder, &pid);
  if (pid != 0) ::AllowSetForegroundWindow(pid);
  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(holder, WM_SHOW_REQUEST, 0, 0, SMTO_ABORTIFHUNG, ANSWER_TIMEOUT_MS,
                            &answer) == 0) {
    return ShowRequest::refused;
  }
  return answer == static_cast<DWORD_PTR>(SHOWN) ? ShowRequest::shown : ShowRequest::refused;
}

}  // namespace corvane::platform
