#include "receiver/platform/win32/clipboard.hpp"

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/window_class.hpp"
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform::win32 {
namespace {

log::Logger logger() { return log::get("receiver.platform.win32.clipboard"); }

constexpr UINT WM_CLIPBOARD_WORK = WM_APP + 1;
constexpr const wchar_t* WINDOW_CLASS = L"CorvaneClipboard";
// Another program may hold the clipboard for a moment.
constexpr int OPEN_ATTEMPTS = 5;
constexpr std::chrono::milliseconds OPEN_RETRY{10};

constexpr const wchar_t* EXCLUDE_FORMAT = L"ExcludeClipboardContentFromMonitorProcessing";
constexpr const wchar_t* HISTORY_FORMAT = L"CanIncludeInClipboardHistory";
constexpr const wchar_t* CLOUD_FORMAT = L"CanUploadToCloudClipboard";

struct Formats {
  UINT own, exclude, history, cloud;
};

// Closes the clipboard when it goes.
struct OpenClipboardScope {
  ~OpenClipboardScope() { ::CloseClipboard(); }
};

bool put_bytes(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : size);
  if (memory == nullptr) return false;
  void* target = ::GlobalLock(memory);
  if (target == nullptr) {
    ::GlobalFree(memory);
    return false;
  }
  if (size > 0) std::memcpy(target, data, size);
  ::GlobalUnlock(memory);
  if (::SetClipboardData(format, memory) == nullptr) {
    ::GlobalFree(memory);
    return false;
  }
  return true;  // the clipboard owns the memory now
}

// The format's bytes, when the clipboard holds it.
std::optional<std::string> get_bytes(UINT format) {
  if (!::IsClipboardFormatAvailable(format)) return std::nullopt;
  HANDLE handle = ::GetClipboardData(format);
  if (handle == nullptr) return std::string();
  const void* data = ::GlobalLock(handle);
  if (data == nullptr) return std::string();
  std::string bytes(static_cast<const char*>(data), ::GlobalSize(handle));
  ::GlobalUnlock(handle);
  return bytes;
}

// A DWORD format that says 0 ("not allowed").
bool says_no(UINT format) {
  std::optional<std::string> bytes = get_bytes(format);
  if (!bytes || bytes->size() < sizeof(DWORD)) return false;
  DWORD value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value == 0;
}

class Win32Clipboard final : public Clipboard {
 public:
  Win32Clipboard() {
    _formats.own = ::RegisterClipboardFormatW(L"Corvane.Clipboard");
    _formats.exclude = ::RegisterClipboardFormatW(EXCLUDE_FORMAT);
    _formats.history = ::RegisterClipboardFormatW(HISTORY_FORMAT);
    _formats.cloud = ::RegisterClipboardFormatW(CLOUD_FORMAT);
    std::promise<std::string> started;
    std::future<std::string> ready = started.get_future();
    _thread = std::thread([this, &started] {
      set_current_thread_name("clipboard window");
      std::string error = _create_window();
      const bool ok = error.empty();
      started.set_value(std::move(error));
      if (ok) _run();
    });
    std::string error = ready.get();
    if (!error.empty()) {
      _thread.join();
      throw std::runtime_error(error);
    }
  }

  ~Win32Clipboard() override {
    {
      std::lock_guard lock(_mutex);
      _closing = true;
      _jobs.clear();
    }
    ::PostMessageW(_hwnd, WM_CLOSE, 0, 0);
    _thread.join();
  }

  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;

  std::string set_text(const std::string& text, bool sensitive) override {
    return _on_thread<std::string>([&] { return _set(text, sensitive); })
        .value_or("the clipboard window has closed");
  }

  ClipboardRead read_text() override {
    return _on_thread<ClipboardRead>([this] { return _read(); })
        .value_or(
            ClipboardRead{ClipboardRead::Kind::failed, {}, "the clipboard window has closed"});
  }

 private:
  std::string _create_window() {
    HINSTANCE instance = register_window_class(WINDOW_CLASS, &Win32Clipboard::window_proc);
    _hwnd = ::CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                              this);
    if (_hwnd == nullptr) {
      return "cannot create the clipboard's window: " + error_text(::GetLastError());
    }
    return {};
  }

  void _run() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32Clipboard>(hwnd, message, lparam);
    switch (message) {
      case WM_CLIPBOARD_WORK:
        if (self != nullptr) self->_run_jobs();
        return 0;
      case WM_CLOSE: ::DestroyWindow(hwnd); return 0;
      case WM_DESTROY: ::PostQuitMessage(0); return 0;
      default: return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  template <class Result>
  std::optional<Result> _on_thread(std::function<Result()> job) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    {
      std::lock_guard lock(_mutex);
      if (_closing) return std::nullopt;
      _jobs.emplace_back([task] { (*task)(); });
    }
    // A message lost to a full queue is made up for by the next.
    ::PostMessageW(_hwnd, WM_CLIPBOARD_WORK, 0, 0);
    try {
      return result.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  void _run_jobs() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(_mutex);
      jobs.swap(_jobs);
    }
    for (auto& job : jobs) job();
  }

  bool _open() {
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(OPEN_RETRY);
      if (::OpenClipboard(_hwnd)) return true;
    }
    return false;
  }

  std::string _set(const std::string& text, bool sensitive) {
    if (!_open()) {
      return "another program holds the clipboard (" + error_text(::GetLastError()) + ")";
    }
    OpenClipboardScope scope;
    if (!::EmptyClipboard()) {
      return "the clipboard could not be emptied (" + error_text(::GetLastError()) + ")";
    }
    std::wstring wide = to_wide(text);
    if (!put_bytes(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t))) {
      return "the text could not be put on the clipboard (" + error_text(::GetLastError()) + ")";
    }
    const std::string own = sensitive ? "sensitive" : "normal";
    bool marked = put_bytes(_formats.own, own.data(), own.size());
    if (sensitive) {
      const DWORD no = 0;
      marked = put_bytes(_formats.exclude, &no, sizeof no) && marked;
      marked = put_bytes(_formats.history, &no, sizeof no) && marked;
      marked = put_bytes(_formats.cloud, &no, sizeof no) && marked;
    }
    if (!marked && sensitive) {
      // Text that may end up in the history must not stay there.
      ::EmptyClipboard();
      return "the clipboard did not take the secret's markers";
    }
    if (!marked) logger()->warn("The clipboard did not take the receiver's own format");
    return {};
  }

  ClipboardRead _read() {
    using Kind = ClipboardRead::Kind;
    if (!_open()) {
      return {Kind::failed,
              {},
              "another program holds the clipboard (" + error_text(::GetLastError()) + ")"};
    }
    OpenClipboardScope scope;
    std::optional<std::string> own = get_bytes(_formats.own);
    if (::IsClipboardFormatAvailable(_formats.exclude) || says_no(_formats.history) ||
        says_no(_formats.cloud) || (own && own->rfind("normal", 0) != 0)) {
      return {Kind::withheld, {}, {}};
    }
    HANDLE handle = ::GetClipboardData(CF_UNICODETEXT);
    if (handle == nullptr) return {Kind::empty, {}, {}};
    const auto* data = static_cast<const wchar_t*>(::GlobalLock(handle));
    if (data == nullptr) return {Kind::empty, {}, {}};
    const std::size_t units = ::GlobalSize(handle) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < units && data[length] != L'\0') ++length;
    std::string text = to_utf8(data, length);
    ::GlobalUnlock(handle);
    if (text.empty()) return {Kind::empty, {}, {}};
    return {Kind::text, std::move(text), {}};
  }

  Formats _formats{};
  HWND _hwnd = nullptr;
  std::mutex _mutex;
  std::deque<std::function<void()>> _jobs;
  bool _closing = false;
  std::thread _thread;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<Win32Clipboard>(); }

}  // namespace corvane::platform::win32
