// The GUI thread's services: posted closures and one-shot timers run by the
// thread's message loop (through a message-only window), the clipboard and
// the default browser.
#include "receiver/platform/win32/shell.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "receiver/log.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/window_class.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace corvane::platform::win32 {
namespace {

log::Logger logger() { return log::get("receiver.platform.win32.shell"); }

constexpr UINT WM_SHELL_WORK = WM_APP + 1;
constexpr UINT WM_SHELL_QUIT = WM_APP + 2;
constexpr const wchar_t* LOOP_CLASS = L"CorvaneShellLoop";
// Another program may hold the clipboard for a moment.
constexpr int CLIPBOARD_ATTEMPTS = 10;
constexpr std::chrono::milliseconds CLIPBOARD_RETRY{20};

void run_guarded(const std::function<void()>& work, const char* what) {
  try {
    work();
  } catch (const std::exception& e) {
    logger()->error("{} failed: {}", what, log::safe(e.what()));
  } catch (...) {
    logger()->error("{} failed", what);
  }
}

class Win32Shell final : public Shell {
 public:
  Win32Shell() {
    HINSTANCE instance = register_window_class(LOOP_CLASS, &Win32Shell::window_proc);
    _hwnd =
        ::CreateWindowExW(0, LOOP_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (_hwnd == nullptr) {
      throw std::runtime_error("cannot create the GUI loop's window: " +
                               error_text(::GetLastError()));
    }
  }

  ~Win32Shell() override {
    quit();
    ::DestroyWindow(_hwnd);
  }

  std::unique_ptr<TrayIcon> make_tray_icon(TrayIconOptions options) override {
    return make_shell_tray_icon(std::move(options), _dump);
  }
  std::unique_ptr<Window> make_window(WindowOptions options) override {
    return make_shell_window(std::move(options), _dump);
  }
  ScreenSize screen_size() override {
    return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }

  void run() override {
    MSG msg;
    while (!ended() && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    std::lock_guard lock(_mutex);
    _ended = true;
    _work.clear();
  }

  void quit() override {
    std::lock_guard lock(_mutex);
    if (_ended) return;
    _ended = true;
    _work.clear();
    ::PostMessageW(_hwnd, WM_SHELL_QUIT, 0, 0);
  }

  bool post(std::function<void()> work) override {
    std::lock_guard lock(_mutex);
    if (_ended) return false;
    _work.push_back(std::move(work));
    // One message per closure; a message lost to a full queue is made up
    // for by the next, which runs everything queued.
    ::PostMessageW(_hwnd, WM_SHELL_WORK, 0, 0);
    return true;
  }

  void start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    const UINT_PTR id = ++_last_timer;
    _timers[id] = std::move(work);
    const auto ms = static_cast<UINT>(std::max<long long>(USER_TIMER_MINIMUM, delay.count()));
    if (::SetTimer(_hwnd, id, ms, nullptr) == 0) {
      logger()->error("Cannot start a timer: {}", error_text(::GetLastError()));
      _timers.erase(id);
    }
  }

  bool set_clipboard_text(const std::string& text) override {
    const std::wstring wide = to_wide(text);
    bool opened = false;
    for (int attempt = 0; attempt < CLIPBOARD_ATTEMPTS && !opened; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(CLIPBOARD_RETRY);
      opened = ::OpenClipboard(_hwnd) != 0;
    }
    if (!opened) {
      logger()->warn("Cannot open the clipboard: {}", error_text(::GetLastError()));
      return false;
    }
    bool done = false;
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (::EmptyClipboard()) {
      if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* data = ::GlobalLock(memory)) {
          std::memcpy(data, wide.c_str(), bytes);
          ::GlobalUnlock(memory);
          done = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        if (!done) ::GlobalFree(memory);  // else the clipboard owns it
      }
    }
    ::CloseClipboard();
    _dump.write("clipboard", {{"text", text}, {"set", done}});
    return done;
  }

  bool confirm(const std::string& title, const std::string& question) override {
    const int answer =
        ::MessageBoxW(nullptr, to_wide(question).c_str(), to_wide(title).c_str(),
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST);
    _dump.write("confirm", {{"question", question}, {"yes", answer == IDYES}});
    return answer == IDYES;
  }

  bool open_url(const std::string& url) override {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    // Some browsers' handlers are COM objects; this thread may have COM already.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    _dump.write("open_url", {{"url", url}, {"opened", result > 32}});
    if (result <= 32) {
      logger()->warn("Cannot open {} in the browser (error {})", log::safe(url), result);
      return false;
    }
    return true;
  }

 private:
  bool ended() {
    std::lock_guard lock(_mutex);
    return _ended;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32Shell>(hwnd, message, lparam);
    if (self != nullptr) {
      switch (message) {
        case WM_SHELL_WORK: self->run_posted(); return 0;
        case WM_SHELL_QUIT: ::PostQuitMessage(0); return 0;
        case WM_TIMER: self->run_timer(wparam); return 0;
        default: break;
      }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  void run_posted() {
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(_mutex);
        if (_ended || _work.empty()) return;
        work = std::move(_work.front());
        _work.pop_front();
      }
      if (work) run_guarded(work, "Posted work");
    }
  }

  void run_timer(UINT_PTR id) {
    ::KillTimer(_hwnd, id);
    auto found = _timers.find(id);
    if (found == _timers.end()) return;
    std::function<void()> work = std::move(found->second);
    _timers.erase(found);
    if (!ended() && work) run_guarded(work, "Timer");
  }

  HWND _hwnd = nullptr;
  ShellDump _dump;
  std::mutex _mutex;
  std::deque<std::function<void()>> _work;
  bool _ended = false;
  // GUI thread only.
  std::map<UINT_PTR, std::function<void()>> _timers;
  UINT_PTR _last_timer = 0;
};

}  // namespace

std::unique_ptr<Shell> make_shell() { return std::make_unique<Win32Shell>(); }

}  // namespace corvane::platform::win32
