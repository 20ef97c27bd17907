#pragma once
// A top-level window with one focused edit control, for the typing tests.
// Include after the project headers (see receiver/platform/win32/windows.hpp).
#include <chrono>
#include <string>

#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::testing {

// A top-level window that holds one focused edit control.
class EditWindow {
 public:
  EditWindow() {
    _frame =
        ::CreateWindowExW(0, L"STATIC", L"corvane typing test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          50, 50, 480, 160, nullptr, nullptr, nullptr, nullptr);
    _edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                              10, 10, 440, 30, _frame, nullptr, nullptr, nullptr);
    ::SetForegroundWindow(_frame);
    ::SetFocus(_edit);
    pump(std::chrono::milliseconds(200));
  }
  ~EditWindow() { ::DestroyWindow(_frame); }
  EditWindow(const EditWindow&) = delete;
  EditWindow& operator=(const EditWindow&) = delete;

  bool ready() const { return _frame != nullptr && _edit != nullptr && ::GetFocus() == _edit; }

  std::wstring text() const {
    int length = ::GetWindowTextLengthW(_edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(_edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return text;
  }

  // Dispatches this thread's messages for `duration`.
  static void pump(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    do {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (std::chrono::steady_clock::now() < end);
  }

  // Pumps messages until the text is `expected` or the time is up.
  std::wstring wait_for_text(const std::wstring& expected, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (text() != expected && std::chrono::steady_clock::now() < end) {
      pump(std::chrono::milliseconds(20));
    }
    return text();
  }

 private:
  HWND _frame = nullptr;
  HWND _edit = nullptr;
};

}  // namespace corvane::testing
