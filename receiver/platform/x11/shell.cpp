// The X11 shell's GUI thread: one display connection whose events, posted
// closures and one-shot timers are handled by Shell::run; the clipboard
// (this connection owns CLIPBOARD and answers requests for it) and the
// default browser (xdg-open). The tray icon runs on its own thread
// (shell_tray), the status window on this one (shell_window).
#include "receiver/platform/x11/shell.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/processes.hpp"
#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/monitor_layout.hpp"
#include "receiver/platform/x11/shell_dialog.hpp"
#include "receiver/platform/x11/shell_font.hpp"
#include "receiver/platform/x11/shell_loop.hpp"
#include "receiver/platform/x11/shell_tray.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

using Clock = std::chrono::steady_clock;

void run_guarded(const std::function<void()>& work, const char* what) {
  try {
    work();
  } catch (const std::exception& e) {
    logger()->error("{} failed: {}", what, log::safe(e.what()));
  } catch (...) {
    logger()->error("{} failed", what);
  }
}

class X11Shell final : public Shell, public GuiLoop {
 public:
  X11Shell() : _display(open_display()) {
    if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw PlatformError("cannot make the GUI loop's pipe");
    }
    Display* d = _display.get();
    _clipboard_owner = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    _atoms.clipboard = XInternAtom(d, "CLIPBOARD", False);
    _atoms.targets = XInternAtom(d, "TARGETS", False);
    _atoms.utf8 = XInternAtom(d, "UTF8_STRING", False);
    _atoms.text = XInternAtom(d, "TEXT", False);
  }

  ~X11Shell() override {
    quit();
    if (!display_lost()) XDestroyWindow(_display.get(), _clipboard_owner);
    ::close(_wake[0]);
    ::close(_wake[1]);
  }

  std::unique_ptr<TrayIcon> make_tray_icon(TrayIconOptions options) override {
    TrayHooks hooks;
    // No tray on this desktop: the window stands in for it.
    hooks.no_tray = [this] {
      post([this] {
        if (_window != nullptr) _window->show();
      });
    };
    return make_x11_tray_icon(std::move(options), std::move(hooks));
  }

  std::unique_ptr<Window> make_window(WindowOptions options) override {
    auto window = make_x11_window(std::move(options), *this);
    _window = window.get();
    return std::make_unique<WindowHandle>(std::move(window), this);
  }

  ScreenSize screen_size() override {
    const DisplayMonitor primary = _primary();
    return {primary.rect.right - primary.rect.left, primary.rect.bottom - primary.rect.top};
  }

  std::pair<int, int> primary_origin() override {
    const DisplayMonitor primary = _primary();
    return {primary.rect.left, primary.rect.top};
  }

  Display* display() override { return _display.get(); }
  void listen(::Window window, std::function<void(XEvent&)> handler) override {
    _handlers[window] = std::move(handler);
  }
  void forget(::Window window) override { _handlers.erase(window); }

  void run() override {
    Display* d = _display.get();
    while (!_ended() && !display_lost()) {
      _dispatch_x();
      _run_posted();
      _run_due_timers();
      if (_ended() || display_lost()) break;
      int timeout = -1;
      if (!_timers.empty()) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(_timers.begin()->first - Clock::now());
        timeout = static_cast<int>(std::max<long long>(0, wait.count()));
      }
      XFlush(d);
      if (XPending(d) > 0) continue;
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {_wake[0], POLLIN, 0}};
      ::poll(fds, 2, timeout);
      char drain[64];
      while (::read(_wake[0], drain, sizeof drain) > 0) {
      }
    }
    _dialogs.clear();
    std::lock_guard lock(_mutex);
    _quit = true;
    _posted.clear();
    _timers.clear();
    for (auto& answer : _answers) answer->give(false);
    _answers.clear();
  }

  void quit() override {
    std::lock_guard lock(_mutex);
    if (_quit) return;
    _quit = true;
    _posted.clear();
    // A question still open is answered no: the receiver is ending.
    for (auto& answer : _answers) answer->give(false);
    _answers.clear();
    _wakeup();
  }

  bool post(std::function<void()> work) override {
    std::lock_guard lock(_mutex);
    if (_quit) return false;
    _posted.push_back(std::move(work));
    _wakeup();
    return true;
  }

  void start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    _timers.emplace(Clock::now() + delay, std::move(work));
  }

  bool set_clipboard_text(const std::string& text) override {
    Display* d = _display.get();
    _clipboard_text = text;
    XSetSelectionOwner(d, _atoms.clipboard, _clipboard_owner, CurrentTime);
    const bool owned = XGetSelectionOwner(d, _atoms.clipboard) == _clipboard_owner;
    if (!owned) logger()->warn("Cannot take the clipboard");
    return owned;
  }

  // Tray thread: the question in a window of its own on the GUI thread,
  // which runs on while the tray thread waits; closing it answers no.
  bool confirm(const std::string& title, const std::string& question) override {
    auto answer = std::make_shared<Answer>();
    std::future<bool> reply = answer->promise.get_future();
    {
      std::lock_guard lock(_mutex);
      if (_quit) return false;
      _answers.push_back(answer);
    }
    if (!post([this, answer, title, question] { _ask(answer, title, question); })) return false;
    return reply.get();
  }

  bool open_url(const std::string& url) override {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    const auto opener = find_on_search_path("xdg-open");
    if (!opener) {
      logger()->warn("Cannot open {}: xdg-open is not installed", log::safe(url));
      return false;
    }
    const StartOutcome outcome = start_detached(*opener, {url});
    if (outcome.status != StartStatus::started) {
      logger()->warn("Cannot open {} in the browser: {}", log::safe(url), outcome.error);
      return false;
    }
    return true;
  }

 private:
  // Forgets the window in the shell when tray mode lets go of it.
  class WindowHandle final : public Window {
   public:
    WindowHandle(std::unique_ptr<Window> window, X11Shell* shell)
        : _window(std::move(window)), _shell(shell) {}
    ~WindowHandle() override { _shell->_window = nullptr; }
    void set_view(ui::WindowView view) override { _window->set_view(std::move(view)); }
    void show() override { _window->show(); }
    void hide() override { _window->hide(); }
    void destroy() override { _window->destroy(); }

   private:
    std::unique_ptr<Window> _window;
    X11Shell* _shell;
  };

  struct Answer {
    std::promise<bool> promise;
    bool given = false;  // under the shell's mutex
    void give(bool yes) {
      if (given) return;
      given = true;
      promise.set_value(yes);
    }
  };

  void _ask(const std::shared_ptr<Answer>& answer, const std::string& title,
            const std::string& question) {
    auto dialog = std::make_shared<std::unique_ptr<Window>>();
    // Once, from a button or the close button; the window goes after the
    // click that answered has been handled.
    // The window holds this (through its view), so it holds the window
    // weakly.
    std::weak_ptr<std::unique_ptr<Window>> weak = dialog;
    auto reply = [this, answer, weak](bool yes) {
      {
        std::lock_guard lock(_mutex);
        answer->give(yes);
        std::erase(_answers, answer);
      }
      post([this, weak] {
        if (auto gone = weak.lock()) std::erase(_dialogs, gone);
      });
    };
    WindowOptions options;
    options.title = title;
    options.on_close = [reply] { reply(false); };
    *dialog = make_x11_window(std::move(options), *this);
    const int dpi = desktop_dpi(_display.get());
    TextRenderer text(_display.get(), dpi);
    // The view's lengths are those of 96 DPI.
    const int width = text.measure(question_font(), question).width * 96 / dpi;
    const ScreenSize screen = screen_size();
    (*dialog)->set_view(question_view(question, width, screen.width, screen.height, reply));
    (*dialog)->show();
    _dialogs.push_back(dialog);
  }

  DisplayMonitor _primary() {
    const auto monitors = read_monitors(_display.get());
    for (const DisplayMonitor& monitor : monitors) {
      if (monitor.primary) return monitor;
    }
    Display* d = _display.get();
    DisplayMonitor whole;
    whole.rect = {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    return monitors.empty() ? whole : monitors.front();
  }

  bool _ended() {
    std::lock_guard lock(_mutex);
    return _quit;
  }

  void _wakeup() {
    const char byte = 1;
    (void)!::write(_wake[1], &byte, 1);
  }

  void _dispatch_x() {
    Display* d = _display.get();
    while (!display_lost() && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == SelectionRequest) {
        _answer_selection(event.xselectionrequest);
        continue;
      }
      auto handler = _handlers.find(event.xany.window);
      if (handler == _handlers.end()) continue;
      // A copy: the handler may destroy the window, and with it itself.
      auto handle = handler->second;
      run_guarded([&] { handle(event); }, "A window event");
    }
  }

  void _answer_selection(const XSelectionRequestEvent& request) {
    Display* d = _display.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == _atoms.clipboard) {
      XErrorTrap trap;  // the requestor may be gone
      if (request.target == _atoms.targets) {
        const Atom targets[] = {_atoms.targets, _atoms.utf8, XA_STRING, _atoms.text};
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 4);
        reply.property = property;
      } else if (request.target == _atoms.utf8 || request.target == XA_STRING ||
                 request.target == _atoms.text) {
        const Atom type = request.target == XA_STRING ? XA_STRING : _atoms.utf8;
        XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(_clipboard_text.data()),
                        static_cast<int>(_clipboard_text.size()));
        reply.property = property;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XSync(d, False);
      return;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void _run_posted() {
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(_mutex);
        if (_quit || _posted.empty()) return;
        work = std::move(_posted.front());
        _posted.pop_front();
      }
      if (work) run_guarded(work, "Posted work");
    }
  }

  void _run_due_timers() {
    while (!_timers.empty() && _timers.begin()->first <= Clock::now() && !_ended()) {
      auto work = std::move(_timers.begin()->second);
      _timers.erase(_timers.begin());
      if (work) run_guarded(work, "Timer");
    }
  }

  DisplayHandle _display;
  int _wake[2] = {-1, -1};
  std::mutex _mutex;
  std::deque<std::function<void()>> _posted;
  bool _quit = false;
  // The GUI thread only.
  std::multimap<Clock::time_point, std::function<void()>> _timers;
  std::map<::Window, std::function<void(XEvent&)>> _handlers;
  Window* _window = nullptr;
  ::Window _clipboard_owner = 0;
  std::string _clipboard_text;
  std::vector<std::shared_ptr<std::unique_ptr<Window>>> _dialogs;
  std::vector<std::shared_ptr<Answer>> _answers;  // under _mutex
  struct {
    Atom clipboard = 0, targets = 0, utf8 = 0, text = 0;
  } _atoms;
};

}  // namespace

std::unique_ptr<Shell> make_x11_shell() { return std::make_unique<X11Shell>(); }

}  // namespace corvane::platform::x11
