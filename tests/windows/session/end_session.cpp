// Tells the receiver's status window that the user's session ends, as
// Windows does at sign-out and shutdown: WM_QUERYENDSESSION, then
// WM_ENDSESSION, each sent and answered. Exit status 0 when both were
// delivered, 1 when there is no such window, 2 when a message was not
// answered within the time Windows gives.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window = ::FindWindowW(L"CorvaneStatusWindow", nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "no status window\n");
    return 1;
  }
  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                            &answer) == 0) {
    std::fprintf(stderr, "WM_QUERYENDSESSION not answered\n");
    return 2;
  }
  std::printf("WM_QUERYENDSESSION answered %d\n", static_cast<int>(answer));
  if (::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000,
                            &answer) == 0) {
    std::fprintf(stderr, "WM_ENDSESSION not answered\n");
    return 2;
  }
  std::printf("WM_ENDSESSION answered\n");
  return 0;
}
