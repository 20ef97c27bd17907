#pragma once
// The desktop shell of tray mode: a notification-area icon with its popup
// menu, the status window, and the GUI thread's services. The core
// (receiver/tray/) decides everything shown, as a ui::Menu and a
// ui::WindowView; an implementation only draws those and reports clicks.
//
// Threads. The GUI thread is the one that calls Shell::run (the main
// thread). Window objects are created and used on it only. The tray icon
// runs its own loop on a thread of its own (TrayIcon::run); menu actions run
// there. post(), TrayIcon::update_menu() and TrayIcon::stop() may be called
// from any thread.
//
// Implementations: win32/ (Shell_NotifyIcon on the tray thread, a plain GDI
// window on the GUI thread), x11/ (a StatusNotifierItem or an XEmbed icon
// on the tray thread, an Xlib window on the GUI thread), virtual/ (journal
// lines and a control channel for tests). Platform::make_shell() gives the
// one of this build, or null where there is none.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "receiver/ui/menu_model.hpp"
#include "receiver/ui/rgba_image.hpp"
#include "receiver/ui/window_view.hpp"

namespace corvane::platform {

struct TrayIconOptions {
  std::string name;     // the icon's identity (APP_NAME)
  ui::RgbaImage image;  // square, straight alpha; scaled by the shell as needed
  std::string tooltip;  // shown when the pointer rests on the icon
  // Builds the menu; called on the tray thread each time the menu opens,
  // and by update_menu(). Its items' actions run on the tray thread.
  std::function<ui::Menu()> build_menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Adds the icon and runs its loop on the calling thread until stop().
  // Right click (and the context-menu key) opens the menu built by
  // build_menu at that moment; a left click on the icon runs the action of
  // the menu's default item (found in a fresh build). Returns after stop(),
  // with the icon removed. Call once.
  virtual void run() = 0;
  // Any thread: asks for the menu to be built again from the current state.
  // A menu that is open may keep its items; the next opening is fresh. A
  // call before run() or after stop() is ignored.
  virtual void update_menu() = 0;
  // Any thread, also from a menu action: removes the icon and makes run()
  // return. Calling it again, or before run(), is harmless (run() then
  // returns at once).
  virtual void stop() = 0;
};

struct WindowOptions {
  std::string title;                  // the title bar text (APP_NAME)
  std::optional<ui::RgbaImage> icon;  // the title bar and taskbar icon; none: the default
  // The window's close button: the window is not closed by the shell; this
  // runs on the GUI thread instead (the core hides the window).
  std::function<void()> on_close;
  // The user signs out or the system shuts down (WM_ENDSESSION): runs on
  // the GUI thread, and the process may be ended as soon as it returns, so
  // it finishes what must be done before it returns.
  std::function<void()> on_session_end;
};

// The status window. GUI thread only. Not resizable by the user; no
// minimise-to-nothing: a minimised window is restored by show().
class Window {
 public:
  virtual ~Window() = default;
  // Replaces what the window shows, its size and its position. Clicks on
  // elements of an earlier view are not delivered after this returns.
  virtual void set_view(ui::WindowView view) = 0;
  // Un-hides and un-minimises the window, raises it above other windows
  // and gives it the keyboard focus.
  virtual void show() = 0;
  // Withdraws the window: not shown, no taskbar entry.
  virtual void hide() = 0;
  // Destroys the window; later calls do nothing.
  virtual void destroy() = 0;
};

struct ScreenSize {
  int width = 0, height = 0;  // the primary monitor, in pixels
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The tray icon; not shown until its run(). Any thread.
  virtual std::unique_ptr<TrayIcon> make_tray_icon(TrayIconOptions options) = 0;
  // The status window, created hidden; GUI thread. The first set_view()
  // gives it its content; it shows on show().
  virtual std::unique_ptr<Window> make_window(WindowOptions options) = 0;
  virtual ScreenSize screen_size() = 0;

  // Runs the GUI event loop on the calling thread (the GUI thread) until
  // quit(). Posted closures and timers run here, one at a time.
  virtual void run() = 0;
  // Any thread: run() returns once the closure being run (if any) ends;
  // closures and timers not yet run are dropped, and later posts fail.
  virtual void quit() = 0;
  // Any thread: queues `work` to run on the GUI thread, in the order
  // posted. False, with `work` dropped, once the loop has ended.
  virtual bool post(std::function<void()> work) = 0;
  // GUI thread: runs `work` on the GUI thread once, `delay` from now.
  virtual void start_timer(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  // GUI thread: empties the clipboard and puts the UTF-8 text on it (as
  // Unicode text). False when the clipboard cannot be opened.
  virtual bool set_clipboard_text(const std::string& text) = 0;
  // Any thread: opens the http(s) URL in the default web browser. False
  // when that fails.
  virtual bool open_url(const std::string& url) = 0;
  // Tray thread: asks the user a yes/no question in a dialog of its own
  // (titled `title`) and waits for the answer. A shell without dialogs
  // answers yes.
  virtual bool confirm(const std::string& title, const std::string& question) {
    (void)title;
    (void)question;
    return true;
  }
};

}  // namespace corvane::platform
