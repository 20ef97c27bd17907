// A window that reports on standard output the keys that reach it, as a
// game would read them, for the end-to-end tests that drive corvane.exe
// under Wine (all numbers in hex):
//
//   ready X Y             the window has the focus; the pointer is at X,Y
//   keydown VK SCAN EXT   WM_KEYDOWN / WM_SYSKEYDOWN: wParam, lParam bits
//   keyup VK SCAN EXT     16-23 (the scan code) and bit 24 (extended)
//   raw down|up MAKECODE E0 VK
//                         WM_INPUT of the keyboard: MakeCode, whether the
//                         E0 flag is set (1 or 0), and VKey
//   text T                the characters typed so far (WM_CHAR), UTF-8
//
// The window covers 100,100 to 700,500 on the desktop and keeps the
// keyboard focus itself; the pointer is put in its middle.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

// The W entry points' macros (IDC_ARROW as a wide resource name).
#ifndef UNICODE
#define UNICODE
#endif
#include "receiver/platform/win32/windows.hpp"

namespace {

std::wstring typed;

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

void report(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

void report_key(const char* what, WPARAM wparam, LPARAM lparam) {
  auto bits = static_cast<unsigned long>(lparam);
  report(std::string(what) + " " + hex(static_cast<unsigned>(wparam)) + " " +
         hex((bits >> 16) & 0xFF) + " " + hex((bits >> 24) & 1));
}

void report_raw(LPARAM lparam) {
  UINT size = 0;
  auto handle = reinterpret_cast<HRAWINPUT>(lparam);
  if (::GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0) return;
  std::vector<unsigned char> buffer(size);
  if (::GetRawInputData(handle, RID_INPUT, buffer.data(), &size, sizeof(RAWINPUTHEADER)) != size) {
    return;
  }
  const auto* raw = reinterpret_cast<const RAWINPUT*>(buffer.data());
  if (raw->header.dwType != RIM_TYPEKEYBOARD) return;
  const RAWKEYBOARD& k = raw->data.keyboard;
  report(std::string("raw ") + ((k.Flags & RI_KEY_BREAK) ? "up " : "down ") + hex(k.MakeCode) +
         " " + ((k.Flags & RI_KEY_E0) ? "1" : "0") + " " + hex(k.VKey));
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: report_key("keydown", wparam, lparam); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: report_key("keyup", wparam, lparam); break;
    case WM_INPUT: report_raw(lparam); break;
    case WM_CHAR:
      typed.push_back(static_cast<wchar_t>(wparam));
      // The first half of a surrogate pair waits for the second.
      if (!IS_HIGH_SURROGATE(static_cast<wchar_t>(wparam))) report("text " + to_utf8(typed));
      return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in "\n", not "\r\n"
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"CorvaneKeyWitness";
  if (!::RegisterClassW(&wc)) return 1;
  HWND window =
      ::CreateWindowExW(0, wc.lpszClassName, L"corvane key witness", WS_POPUP | WS_VISIBLE, 100,
                        100, 600, 400, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  // The keyboard as a game reads it, also while another window is in front.
  RAWINPUTDEVICE keyboard{};
  keyboard.usUsagePage = 0x01;
  keyboard.usUsage = 0x06;
  keyboard.dwFlags = RIDEV_INPUTSINK;
  keyboard.hwndTarget = window;
  if (!::RegisterRawInputDevices(&keyboard, 1, sizeof keyboard)) return 1;
  ::SetForegroundWindow(window);
  ::SetFocus(window);
  const int x = 400, y = 300;
  ::SetCursorPos(x, y);
  report("ready " + std::to_string(x) + " " + std::to_string(y));

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
