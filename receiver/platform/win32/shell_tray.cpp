// The notification-area icon: a hidden window of the tray thread receives
// the icon's notifications (NOTIFYICON_VERSION_4), opens the popup menu
// built afresh from the model, and runs the chosen item's action there.
#include "receiver/platform/win32/shell.hpp"

#include <cwchar>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>

#include "receiver/log.hpp"
#include "receiver/platform/win32/shell_icon.hpp"
#include "receiver/platform/win32/shell_menu.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/window_class.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <shellapi.h>
#include <windowsx.h>

namespace corvane::platform::win32 {
namespace {

log::Logger logger() { return log::get("receiver.platform.win32.shell"); }

// Private messages of the tray window. The shell sends the first; the other two are posted by
// update_menu() and stop() so that their work happens on the tray thread.
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 1;
constexpr UINT WM_TRAY_REBUILD = WM_APP + 2;
constexpr UINT WM_TRAY_STOP = WM_APP + 3;
constexpr UINT ICON_ID = 1;
constexpr UINT_PTR ADD_RETRY_TIMER = 1;
// The taskbar may not be there yet when the program starts with the session.
constexpr UINT ADD_RETRY_MS = 1000;
constexpr const wchar_t* TRAY_CLASS = L"CorvaneTrayIcon";

Json rect_json(const RECT& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }

// One use per object: run() owns the window and its loop on the tray thread, while update_menu()
// and stop() may come from other threads and only post to it. The window handle is written on the
// tray thread alone, under the mutex, so the handlers there read it without locking.
class Win32TrayIcon final : public TrayIcon {
 public:
  // The icon is made from _options, not from the parameter, which has been moved from by then;
  // _options must therefore stay declared before _icon.
  Win32TrayIcon(TrayIconOptions options, ShellDump& dump)
      : _options(std::move(options)), _dump(dump), _icon(make_icon(_options.image)) {}

  // stop() posts its request and does not wait. The thread inside run() uses this object until
  // run() returns.
  ~Win32TrayIcon() override { stop(); }

  void run() override {
    {
      std::lock_guard lock(_mutex);
      // A stop() that came before run() wins, and a second run() returns at once.
      if (_stopped || _started) return;
      _started = true;
    }
    HINSTANCE instance = register_window_class(TRAY_CLASS, &Win32TrayIcon::window_proc);
    // A hidden top-level window (not message-only): it must hear the
    // taskbar's "TaskbarCreated" broadcast after the shell restarts.
    HWND hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, this);
    if (hwnd == nullptr) {
      logger()->error("Cannot create the tray icon's window: {}", error_text(::GetLastError()));
      return;
    }
    {
      std::lock_guard lock(_mutex);
      _hwnd = hwnd;
      // A stop() that came while the window was being created found no handle to post to, so its
      // request is posted here. add_icon() then sees _stopped and adds nothing, and the loop ends
      // on this message.
      if (_stopped) ::PostMessageW(hwnd, WM_TRAY_STOP, 0, 0);
    }
    _taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    add_icon();

    MSG msg;
    // Ends on WM_QUIT (0) and also on an error (-1).
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    {
      std::lock_guard lock(_mutex);
      remove_icon_locked();
      // Cleared under the lock before the window goes, so no other thread posts to a dead handle.
      _hwnd = nullptr;
    }
    ::DestroyWindow(hwnd);
  }

  void update_menu() override {
    std::lock_guard lock(_mutex);
    // Posting only queues the message, so the caller neither waits for the tray thread nor builds
    // the menu itself.
    if (_hwnd != nullptr && !_stopped) ::PostMessageW(_hwnd, WM_TRAY_REBUILD, 0, 0);
  }

  void stop() override {
    std::lock_guard lock(_mutex);
    if (_stopped) return;
    _stopped = true;
    if (_hwnd == nullptr) return;
    // At once, from whichever thread: the process may end right after this.
    remove_icon_locked();
    ::PostMessageW(_hwnd, WM_TRAY_STOP, 0, 0);
  }

 private:
  NOTIFYICONDATAW icon_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = _hwnd;
    data.uID = ICON_ID;
    data.uFlags = flags;
    return data;
  }

  // Tray thread.
  void add_icon() {
    std::lock_guard lock(_mutex);
    if (_stopped || _added) return;
    // With version 4 the system hides the standard tooltip unless NIF_SHOWTIP asks for it.
    NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon =
        _icon ? _icon.get() : ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    std::wstring tip = to_wide(_options.tooltip);
    // The last character is left alone; the structure starts zeroed, so a cut tooltip still ends
    // in a null.
    std::wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
      // Warns once per series of failures, not at each retry. The flag is cleared when the icon is
      // added, so a later outage is reported again.
      if (!_retrying) logger()->warn("The notification area is not there yet; trying again");
      _retrying = true;
      ::SetTimer(_hwnd, ADD_RETRY_TIMER, ADD_RETRY_MS, nullptr);
      return;
    }
    ::KillTimer(_hwnd, ADD_RETRY_TIMER);
    _retrying = false;
    _added = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    // The version belongs to the added icon, so it is set after every NIM_ADD. The answer decides
    // how notified() reads its parameters.
    _version4 = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != 0;
    Json fields = {{"version4", _version4}};
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof id;
    id.hWnd = _hwnd;
    id.uID = ICON_ID;
    RECT rect{};
    if (SUCCEEDED(::Shell_NotifyIconGetRect(&id, &rect))) fields["rect"] = rect_json(rect);
    _dump.write("tray_icon_added", std::move(fields));
  }

  // The caller holds _mutex. Both stop() and the end of run() come here; _added makes the second
  // call do nothing.
  void remove_icon_locked() {
    if (!_added || _hwnd == nullptr) return;
    NOTIFYICONDATAW data = icon_data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    _added = false;
    _dump.write("tray_icon_removed");
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32TrayIcon>(hwnd, message, lparam);
    if (self != nullptr) {
      if (auto handled = self->handle(message, wparam, lparam)) return *handled;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_TRAY_NOTIFY: notified(wparam, lparam); return 0;
      case WM_TRAY_REBUILD: rebuilt(); return 0;
      case WM_TRAY_STOP: ::PostQuitMessage(0); return 0;
      case WM_TIMER:
        if (wparam == ADD_RETRY_TIMER) add_icon();
        return 0;
      default: break;
    }
    // The number is known only at run time, so it cannot be a case label. If registration failed
    // it is 0, which is also WM_NULL, a message open_menu() posts; hence the second test.
    if (message == _taskbar_created && _taskbar_created != 0) {
      {
        std::lock_guard lock(_mutex);
        _added = false;  // the new taskbar has no icons
      }
      add_icon();
      return 0;
    }
    return std::nullopt;
  }

  void notified(WPARAM wparam, LPARAM lparam) {
    // Version 4: the event in the low word of lparam, the anchor point in
    // wparam. Earlier versions: the mouse message itself in lparam.
    const UINT event = _version4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
    POINT at{};
    if (_version4) {
      // These macros keep the sign, which matters on a monitor left of or above the main one: a
      // low word of 0xFFF6 is -10.
      at = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
    } else {
      ::GetCursorPos(&at);
    }
    // NIN_SELECT is the mouse and NIN_KEYSELECT the keyboard; earlier versions report only the
    // released button.
    if (_version4 ? (event == NIN_SELECT || event == NIN_KEYSELECT) : event == WM_LBUTTONUP) {
      run_default();
    } else if (_version4 ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP) {
      open_menu(at);
    }
  }

  ui::Menu build() {
    try {
      return _options.build_menu ? _options.build_menu() : ui::Menu{};
    } catch (const std::exception& e) {
      logger()->error("Building the tray menu failed: {}", log::safe(e.what()));
      return {};
    }
  }

  // Runs on the tray thread without _mutex held, so an action may itself call stop() or
  // update_menu(). An exception is logged here so that it does not pass through the window
  // procedure.
  void run_action(const std::function<void()>& action) {
    if (!action) return;
    try {
      action();
    } catch (const std::exception& e) {
      logger()->error("A tray menu action failed: {}", log::safe(e.what()));
    }
  }

  void run_default() {
    ui::Menu model = build();
    _dump.write("tray_icon_clicked");
    run_action(default_action(model));
  }

  void open_menu(POINT at) {
    ui::Menu model = build();
    NativeMenu menu(model);
    if (menu.handle() == nullptr) return;
    if (_dump.enabled()) _dump.write("menu_opened", {{"items", read_back_menu(menu.handle())}});
    // The menu closes when the user clicks elsewhere only if its owner is
    // the foreground window.
    ::SetForegroundWindow(_hwnd);
    // TPM_RETURNCMD makes the call return the chosen number, 0 if the menu was dismissed, instead
    // of sending a command message. The menu's bottom edge sits at the anchor, so it opens
    // upwards.
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN |
                 (::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenuEx(menu.handle(), flags, at.x, at.y, _hwnd, nullptr));
    ::PostMessageW(_hwnd, WM_NULL, 0, 0);
    _dump.write("menu_closed", {{"chosen", chosen}});
    // The action comes from the same NativeMenu that was shown, so a model that changed while the
    // menu was open cannot shift the numbers.
    run_action(menu.action(chosen));
  }

  void rebuilt() {
    // Each opening builds its own menu, so a changed model needs no work here except for the dump.
    if (!_dump.enabled()) return;
    NativeMenu menu(build());
    _dump.write("menu_built", {{"items", read_back_menu(menu.handle())}});
  }

  TrayIconOptions _options;
  ShellDump& _dump;
  IconHandle _icon;
  UINT _taskbar_created = 0;
  bool _version4 = false;  // tray thread
  bool _retrying = false;  // tray thread
  std::mutex _mutex;       // the fields below
  HWND _hwnd = nullptr;
  bool _started = false;
  bool _stopped = false;
  bool _added = false;
};

}  // namespace

// The icon keeps a reference to `dump`, which must outlive it.
std::unique_ptr<TrayIcon> make_shell_tray_icon(TrayIconOptions options, ShellDump& dump) {
  return std::make_unique<Win32TrayIcon>(std::move(options), dump);
}

}  // namespace corvane::platform::win32
