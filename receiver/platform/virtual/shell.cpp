/*
 * Plays the tray icon, window and GUI loop of a shell without a screen: what the program does is
 * journalled, and what a user would do is read from a control file. A reader thread polls that
 * file and hands each command on: tray commands go to the icon's own queue, window commands are
 * posted to the GUI loop, and a confirm answer is stored for later questions. Callbacks run on the
 * thread that is in the icon's or the shell's run(), with the mutex released, so they may call
 * back into either. Stopping the icon and quitting the loop are both final.
 */
#include "receiver/platform/virtual/shell.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/journal.hpp"
#include "receiver/platform/virtual/shell_json.hpp"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

log::Logger logger() { return log::get("receiver.platform.virtual"); }

// The longest pause between two looks at the control file; closing the shell cuts it short.
constexpr std::chrono::milliseconds CONTROL_POLL{20};

// One writer for the shell's lines, shared by its parts.
class ShellJournal {
 public:
  explicit ShellJournal(const std::string& path) : _journal(path) {}
  void write(const Json& record) {
    // The tray, GUI and reader threads may write at once. Taking the timestamp under the same lock
    // keeps the lines of this writer in time order.
    std::lock_guard lock(_mutex);
    if (!_journal.enabled()) return;
    Json line{{"ts_ns", steady_clock_ns()}};
    line.update(record);
    _journal.append(line);
  }

 private:
  std::mutex _mutex;
  VirtualJournal _journal;
};

class VirtualShell;

// Commands may come from any thread and are only queued; the thread in run() builds the menus and
// runs the actions. The mutex guards the queue and the flags and is never held while a callback
// runs.
class VirtualTrayIcon final : public TrayIcon {
 public:
  VirtualTrayIcon(TrayIconOptions options, std::shared_ptr<ShellJournal> journal)
      : _options(std::move(options)), _journal(std::move(journal)) {}

  void run() override {
    {
      std::lock_guard lock(_mutex);
      // An icon stopped before it ran leaves no tray_start or tray_stop line.
      if (_stopped) return;
      _running = true;
    }
    _journal->write(
        {{"call", "tray_start"},
         {"name", _options.name},
         {"tooltip", _options.tooltip},
         {"image", {{"width", _options.image.width}, {"height", _options.image.height}}}});
    _journal_menu("start");
    std::unique_lock lock(_mutex);
    // The stop flag is tested before the queue, so commands still waiting when stop() is called
    // are dropped.
    while (!_stopped) {
      if (_commands.empty()) {
        _cv.wait(lock);
        continue;
      }
      Json command = std::move(_commands.front());
      _commands.pop_front();
      // The action may call stop() or update_menu(), which lock this same non-recursive mutex;
      // holding it here would deadlock.
      lock.unlock();
      _perform(command);
      lock.lock();
    }
    _running = false;
    lock.unlock();
    _journal->write({{"call", "tray_stop"}});
  }

  // Only queues the request: the menu is built later on the thread in run(), so the caller does
  // not wait for it.
  void update_menu() override { _enqueue({{"rebuild", true}}); }

  void stop() override {
    std::lock_guard lock(_mutex);
    _stopped = true;
    _cv.notify_all();
  }

  // From the control channel: {"menu": [texts]} or {"click_icon": true}.
  void command(Json command) { _enqueue(std::move(command)); }

 private:
  void _enqueue(Json command) {
    std::lock_guard lock(_mutex);
    if (_stopped) return;
    _commands.push_back(std::move(command));
    _cv.notify_all();
  }

  ui::Menu _build() { return _options.build_menu ? _options.build_menu() : ui::Menu{}; }

  void _journal_menu(const char* reason, const ui::Menu& menu) {
    _journal->write({{"call", "tray_menu"}, {"reason", reason}, {"menu", menu_to_json(menu)}});
  }
  void _journal_menu(const char* reason) { _journal_menu(reason, _build()); }

  void _perform(const Json& command) {
    if (command.contains("rebuild")) {
      _journal_menu("update");
      return;
    }
    // Opening the menu builds it afresh, as the Windows menu is.
    ui::Menu menu = _build();
    std::vector<std::string> path;
    const ui::MenuItem* item = nullptr;
    if (command.contains("click_icon")) {
      // The loop does not break, so the last default item wins. With none, the path is one empty
      // text and the outcome is not_found.
      for (const auto& candidate : menu) {
        if (candidate.is_default) item = &candidate;
      }
      path = {item ? item->text : ""};
    } else {
      _journal_menu("open", menu);
      path = command.value("menu", std::vector<std::string>{});
      item = find_menu_item(menu, path);
    }
    std::string outcome = "ran";
    if (!item) {
      outcome = "not_found";
    } else if (item->kind != ui::MenuItemKind::item) {
      outcome = "not_a_command";
    } else if (!item->enabled) {
      outcome = "disabled";
    }
    // Written before the action runs, so that lines the action causes come after the choice that
    // led to them.
    _journal->write({{"call", command.contains("click_icon") ? "tray_click" : "menu_choice"},
                     {"path", path},
                     {"outcome", outcome}});
    // The item points into the local menu, which must therefore live until the action returns.
    if (outcome == "ran" && item->action) item->action();
  }

  TrayIconOptions _options;
  std::shared_ptr<ShellJournal> _journal;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::deque<Json> _commands;
  bool _running = false;
  bool _stopped = false;
};

// Has no lock of its own: its state belongs to the GUI thread, which is why the control reader
// posts its commands instead of calling in directly.
class VirtualWindow final : public Window {
 public:
  VirtualWindow(WindowOptions options, std::shared_ptr<ShellJournal> journal)
      : _options(std::move(options)), _journal(std::move(journal)) {
    _journal->write({{"call", "window_create"},
                     {"title", _options.title},
                     {"icon", _options.icon ? Json{{"width", _options.icon->width},
                                                   {"height", _options.icon->height}}
                                            : Json()}});
  }

  void set_view(ui::WindowView view) override {
    if (_destroyed) return;
    _view = std::move(view);
    _journal->write({{"call", "window_view"}, {"view", view_to_json(*_view)}});
  }
  void show() override { _state("window_show"); }
  void hide() override { _state("window_hide"); }
  void destroy() override {
    if (_destroyed) return;
    _destroyed = true;
    // Dropping the view releases its callbacks and makes a later press report not_found.
    _view.reset();
    _journal->write({{"call", "window_destroy"}});
  }

  // GUI thread: a left click on the element with `id`.
  void press(const std::string& id) {
    const ui::Element* element = _view ? ui::find_element(_view->root, id) : nullptr;
    std::string outcome = "ran";
    // An element without a click handler counts as not found, even when its id exists.
    if (!element || !element->on_click) {
      outcome = "not_found";
    } else if (!element->enabled) {
      outcome = "disabled";
    }
    _journal->write({{"call", "window_press"}, {"id", id}, {"outcome", outcome}});
    // A copy: the click may replace the view and with it the element.
    if (outcome == "ran") {
      auto action = element->on_click;
      action();
    }
  }
  // As WM_ENDSESSION: the handler finishes before this returns.
  void end_session() {
    if (_destroyed) return;
    _journal->write({{"call", "window_end_session"}});
    if (_options.on_session_end) _options.on_session_end();
    _journal->write({{"call", "window_end_session_done"}});
  }
  // Only reports the request; the window stays until the handler or its owner calls destroy().
  void close() {
    if (_destroyed) return;
    _journal->write({{"call", "window_close"}});
    if (_options.on_close) _options.on_close();
  }

 private:
  void _state(const char* call) {
    if (!_destroyed) _journal->write({{"call", call}});
  }

  WindowOptions _options;
  std::shared_ptr<ShellJournal> _journal;
  std::optional<ui::WindowView> _view;
  bool _destroyed = false;
};

// The mutex guards the work queues, the flags, the confirm answer and the tray pointer. The window
// pointer is left to the GUI thread. The shell must outlive the window handles it gives out, since
// their destructor writes to it.
class VirtualShell final : public Shell {
 public:
  VirtualShell(const std::string& journal_path, std::string control_path, ScreenSize screen)
      : _journal(std::make_shared<ShellJournal>(journal_path)),
        _control_path(std::move(control_path)),
        _screen(screen) {
    // Started in the constructor's body, once all members are initialised, because the thread uses
    // them at once. Without a control path there is no reader.
    if (!_control_path.empty()) _reader = std::thread([this] { _read_control(); });
  }

  ~VirtualShell() override {
    {
      std::lock_guard lock(_mutex);
      _closing = true;
      _cv.notify_all();
    }
    // Joined after the lock is released, since the reader needs the mutex to see the flag, and
    // before the members it uses are destroyed.
    if (_reader.joinable()) _reader.join();
  }

  std::unique_ptr<TrayIcon> make_tray_icon(TrayIconOptions options) override {
    auto icon = std::make_shared<VirtualTrayIcon>(std::move(options), _journal);
    std::lock_guard lock(_mutex);
    // Commands go to the newest icon only; an earlier one loses its place here but lives on
    // through its handle.
    _tray = icon;
    return std::make_unique<TrayHandle>(std::move(icon));
  }

  std::unique_ptr<Window> make_window(WindowOptions options) override {
    // The window reaches the shell only through the journal; the shell
    // forgets it when it is destroyed through the handle below.
    auto window = std::make_unique<VirtualWindow>(std::move(options), _journal);
    _window = window.get();
    return std::unique_ptr<Window>(new WindowHandle(std::move(window), this));
  }

  ScreenSize screen_size() override { return _screen; }

  void run() override {
    std::unique_lock lock(_mutex);
    while (!_quit) {
      const auto now = Clock::now();
      // Due timers go before posted work, and one piece runs per pass, so a quit() made by that
      // piece takes effect before the next. Timers with equal deadlines run in the order they were
      // started.
      if (!_timers.empty() && _timers.begin()->first <= now) {
        // Moved out and erased before unlocking, because the work may itself post or start timers
        // and so change the containers.
        auto work = std::move(_timers.begin()->second);
        _timers.erase(_timers.begin());
        lock.unlock();
        work();
        lock.lock();
      } else if (!_posted.empty()) {
        auto work = std::move(_posted.front());
        _posted.pop_front();
        lock.unlock();
        work();
        lock.lock();
      } else if (!_timers.empty()) {
        // Sleeps until the earliest deadline; a post, a new timer or quit() wakes it sooner.
        _cv.wait_until(lock, _timers.begin()->first);
      } else {
        _cv.wait(lock);
      }
    }
    // Work still waiting at quit is discarded without being run.
    _posted.clear();
    _timers.clear();
    lock.unlock();
    _journal->write({{"call", "gui_quit"}});
  }

  void quit() override {
    std::lock_guard lock(_mutex);
    _quit = true;
    // The GUI loop and the control reader wait on the same condition variable; notify_one could
    // wake only the reader and leave the loop asleep.
    _cv.notify_all();
  }

  bool post(std::function<void()> work) override {
    std::lock_guard lock(_mutex);
    // False tells the caller that the work will never run. Work posted before run() starts is
    // accepted and waits for it.
    if (_quit) return false;
    _posted.push_back(std::move(work));
    _cv.notify_all();
    return true;
  }

  void start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    std::lock_guard lock(_mutex);
    if (_quit) return;
    _timers.emplace(Clock::now() + delay, std::move(work));
    // The new timer may be due before the one the loop is sleeping towards, so the loop must wake
    // and work out its deadline again.
    _cv.notify_all();
  }

  bool set_clipboard_text(const std::string& text) override {
    _journal->write({{"call", "set_clipboard"}, {"text", text}});
    return true;
  }

  bool open_url(const std::string& url) override {
    _journal->write({{"call", "open_url"}, {"url", url}});
    return true;
  }

  // The user's answer is the control channel's last {"confirm": bool}
  // (yes until one came).
  bool confirm(const std::string& title, const std::string& question) override {
    bool yes;
    {
      std::lock_guard lock(_mutex);
      // Copied under the lock because the reader thread may change the answer at the same time.
      yes = _confirm_answer;
    }
    _journal->write({{"call", "confirm"}, {"title", title}, {"question", question}, {"yes", yes}});
    return yes;
  }

 private:
  // Forgets the window in the shell when tray mode lets go of it.
  class WindowHandle final : public Window {
   public:
    WindowHandle(std::unique_ptr<VirtualWindow> window, VirtualShell* shell)
        : _window(std::move(window)), _shell(shell) {}
    ~WindowHandle() override { _shell->_window = nullptr; }
    void set_view(ui::WindowView view) override { _window->set_view(std::move(view)); }
    void show() override { _window->show(); }
    void hide() override { _window->hide(); }
    void destroy() override { _window->destroy(); }

   private:
    std::unique_ptr<VirtualWindow> _window;
    VirtualShell* _shell;
  };

  // The control channel keeps the icon too, so a command that arrives as
  // tray mode lets go of it finds it stopped rather than gone.
  class TrayHandle final : public TrayIcon {
   public:
    explicit TrayHandle(std::shared_ptr<VirtualTrayIcon> icon) : _icon(std::move(icon)) {}
    // Ends a run() still going on another thread; the shared pointer in the shell keeps the icon
    // itself valid.
    ~TrayHandle() override { _icon->stop(); }
    void run() override { _icon->run(); }
    void update_menu() override { _icon->update_menu(); }
    void stop() override { _icon->stop(); }

   private:
    std::shared_ptr<VirtualTrayIcon> _icon;
  };

  // Runs on the reader thread. One line carries out one command, the first that matches in the
  // order below: {"press": "ok", "close": true} presses and does not close.
  void _dispatch(const std::string& line) {
    Json command;
    try {
      command = Json::parse(line);
    } catch (const std::exception&) {
      logger()->warn("Virtual shell: not a JSON command: {}", log::safe(line));
      return;
    }
    if (!command.is_object()) return;
    if (command.contains("confirm") && command["confirm"].is_boolean()) {
      std::lock_guard lock(_mutex);
      _confirm_answer = command["confirm"].get<bool>();
      return;
    }
    if (command.contains("menu") || command.contains("click_icon")) {
      std::lock_guard lock(_mutex);
      // Takes the icon's mutex while holding the shell's. The icon never calls out with its own
      // mutex held, so the opposite order does not arise.
      if (_tray) _tray->command(command);
      return;
    }
    if (command.contains("press") && command["press"].is_string()) {
      // The id is copied into the work because the command is gone by the time it runs. The window
      // is looked up then too, as it may have been let go of in between.
      post([this, id = command["press"].get<std::string>()] {
        if (_window) _window->press(id);
      });
    } else if (command.contains("end_session")) {
      post([this] {
        if (_window) _window->end_session();
      });
    } else if (command.contains("close")) {
      post([this] {
        if (_window) _window->close();
      });
    }
  }

  // Polls the control file for complete new lines; a file not there yet is
  // waited for.
  void _read_control() {
    std::streamoff offset = 0;
    std::string pending;
    std::unique_lock lock(_mutex);
    while (!_closing) {
      // Released while reading, since _dispatch locks the same mutex.
      lock.unlock();
      std::ifstream in(path_from_utf8(_control_path), std::ios::binary);
      if (in) {
        // The file is reopened at each poll and read from where the last one ended. The offset
        // only grows, so commands must be appended, not written over old ones.
        in.seekg(offset);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset += static_cast<std::streamoff>(chunk.size());
        pending += chunk;
        // Reading {"close":1}, a newline and then {"me dispatches the first line and keeps {"me
        // until a later poll brings the rest.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (!line.empty()) _dispatch(line);
        }
      }
      lock.lock();
      // The predicate makes the reader sleep on when a post or timer notifies the shared condition
      // variable; only closing ends the wait early.
      _cv.wait_for(lock, CONTROL_POLL, [this] { return _closing; });
    }
  }

  std::shared_ptr<ShellJournal> _journal;
  std::string _control_path;
  ScreenSize _screen;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::deque<std::function<void()>> _posted;
  std::multimap<Clock::time_point, std::function<void()>> _timers;
  bool _quit = false;
  bool _closing = false;
  bool _confirm_answer = true;
  std::shared_ptr<VirtualTrayIcon> _tray;
  VirtualWindow* _window = nullptr;  // GUI thread
  std::thread _reader;
};

}  // namespace

// The two paths are independent: an empty journal path still leaves the control file working, and
// an empty control path still journals.
std::unique_ptr<Shell> make_virtual_shell(const std::string& journal_path,
                                          const std::string& control_path, ScreenSize screen) {
  return std::make_unique<VirtualShell>(journal_path, control_path, screen);
}

}  // namespace corvane::platform
