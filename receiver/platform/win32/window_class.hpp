#pragma once
// The windows of this layer (the tray icon's, the status window, the GUI
// loop's and the single-instance request window) each reach a C++ object
// from their window procedure: the object is passed to CreateWindowExW as
// its creation parameter and kept in the window's user data.
#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform::win32 {

// Registers the window class `name` of this program with `procedure` and,
// when given, `cursor`; a class registered already (a second window of the
// same kind) stays as it is. Returns the program's instance handle, which
// CreateWindowExW takes with the class name.
inline HINSTANCE register_window_class(const wchar_t* name, WNDPROC procedure,
                                       HCURSOR cursor = nullptr) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = cursor;
  window_class.lpszClassName = name;
  ::RegisterClassExW(&window_class);  // fails harmlessly when registered already
  return instance;
}

// For a window procedure: the object the window was created for (the
// creation parameter of CreateWindowExW, kept from WM_NCCREATE on), or
// nullptr before then and once its user data is cleared.
template <class Owner>
Owner* window_owner(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Owner*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace corvane::platform::win32
