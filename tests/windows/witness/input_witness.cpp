// A window that reports on standard output what input reaches it, for the
// end-to-end tests that drive corvane.exe under Wine:
//
//   ready X Y          the window has the focus and the pointer is at X,Y
//   click left X Y     a button went down and up over the window (client X,Y)
//   text T             the edit control now holds T (UTF-8)
//   held ...           what is held down now, whenever that changes: "none"
//                      or some of "left", "right", "middle", "shift", "ctrl"
//
// The window covers 100,100 to 700,500 on the desktop; its edit control is
// a strip along the top and has the keyboard focus, and the pointer is put
// in the middle of the rest.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr int EDIT_ID = 1;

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

const char* button_name(UINT message) {
  switch (message) {
    case WM_RBUTTONUP: return "right";
    case WM_MBUTTONUP: return "middle";
    default: return "left";
  }
}

constexpr UINT_PTR HELD_TIMER = 1;

// The buttons and modifiers held down, as the system's key state has them.
std::string held_now() {
  // A modifier by either its generic or its left-hand code, as the system
  // has it or as this thread's input has seen it: Wine keeps the state of
  // the code that was injected, and its system-wide state of a key may lag.
  static const std::pair<std::pair<int, int>, const char*> watched[] = {
      {{VK_LBUTTON, VK_LBUTTON}, "left"},
      {{VK_RBUTTON, VK_RBUTTON}, "right"},
      {{VK_MBUTTON, VK_MBUTTON}, "middle"},
      {{VK_SHIFT, VK_LSHIFT}, "shift"},
      {{VK_CONTROL, VK_LCONTROL}, "ctrl"}};
  std::string held;
  for (const auto& [vks, name] : watched) {
    bool down = false;
    for (int vk : {vks.first, vks.second}) {
      down = down || (::GetAsyncKeyState(vk) & 0x8000) || (::GetKeyState(vk) & 0x8000);
    }
    if (down) held += held.empty() ? name : std::string(" ") + name;
  }
  return held.empty() ? "none" : held;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      report(std::string("click ") + button_name(message) + " " +
             std::to_string(static_cast<short>(LOWORD(lparam))) + " " +
             std::to_string(static_cast<short>(HIWORD(lparam))));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == EDIT_ID && HIWORD(wparam) == EN_CHANGE) {
        HWND edit = reinterpret_cast<HWND>(lparam);
        int length = ::GetWindowTextLengthW(edit);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), length + 1)));
        report("text " + to_utf8(text));
      }
      return 0;
    case WM_TIMER: {
      static std::string last;
      std::string held = held_now();
      if (held != last) report("held " + held);
      last = held;
      return 0;
    }
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(window, message, wparam, lparam);
  }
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
  wc.lpszClassName = L"CorvaneInputWitness";
  if (!::RegisterClassW(&wc)) return 1;
  HWND window =
      ::CreateWindowExW(0, wc.lpszClassName, L"corvane input witness", WS_POPUP | WS_VISIBLE, 100,
                        100, 600, 400, nullptr, nullptr, instance, nullptr);
  HWND edit =
      ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10,
                        580, 30, window, reinterpret_cast<HMENU>(EDIT_ID), instance, nullptr);
  if (window == nullptr || edit == nullptr) return 1;
  ::SetForegroundWindow(window);
  ::SetFocus(edit);
  const int x = 400, y = 350;
  ::SetCursorPos(x, y);
  report("ready " + std::to_string(x) + " " + std::to_string(y));
  ::SetTimer(window, HELD_TIMER, 20, nullptr);

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
