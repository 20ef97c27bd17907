#pragma once
// A shell that runs nothing by itself: posted work and timers wait until the
// test runs them, and the window keeps the last view it was given.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/shell.hpp"

namespace corvane::tray::testing {

class FakeShell final : public platform::Shell {
 public:
  struct WindowRecord {
    std::optional<WindowView> view;
    bool visible = false;
    bool destroyed = false;
    std::vector<std::string> views;  // names of every view set, in order
    std::function<void()> on_close;
  };

  std::unique_ptr<platform::TrayIcon> make_tray_icon(platform::TrayIconOptions) override {
    return nullptr;
  }
  std::unique_ptr<platform::Window> make_window(platform::WindowOptions options) override {
    window.on_close = options.on_close;
    return std::make_unique<FakeWindow>(window);
  }
  platform::ScreenSize screen_size() override { return {1920, 1080}; }
  void run() override { run_posted(); }
  void quit() override {
    std::lock_guard lock(_mutex);
    quitted = true;
  }
  bool post(std::function<void()> work) override {
    std::lock_guard lock(_mutex);
    if (quitted) return false;
    _posted.push_back(std::move(work));
    return true;
  }
  void start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    _timers.emplace(now + delay, std::move(work));
  }
  bool set_clipboard_text(const std::string& text) override {
    clipboard = text;
    return true;
  }
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return true;
  }

  // Runs posted work, including what that work posts, until none is left.
  void run_posted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(_mutex);
        if (_posted.empty()) return;
        work = std::move(_posted.front());
        _posted.pop_front();
      }
      work();
    }
  }
  // Moves the clock on, running each timer that falls due and then the
  // work posted meanwhile.
  void advance(std::chrono::milliseconds by) {
    now += by;
    while (!_timers.empty() && _timers.begin()->first <= now) {
      auto work = std::move(_timers.begin()->second);
      _timers.erase(_timers.begin());
      work();
    }
    run_posted();
  }

  // Clicks the element of the current view with this id.
  void press(const std::string& id) {
    const Element* e = element(id);
    if (e == nullptr || !e->on_click || !e->enabled) return;
    auto action = e->on_click;
    action();
    run_posted();
  }
  const Element* element(const std::string& id) const {
    return window.view ? find_element(window.view->root, id) : nullptr;
  }
  std::string text(const std::string& id) const {
    const Element* e = element(id);
    return e ? e->text : "<absent>";
  }

  WindowRecord window;
  std::string clipboard;
  std::vector<std::string> opened;
  bool quitted = false;
  std::chrono::milliseconds now{0};

 private:
  class FakeWindow final : public platform::Window {
   public:
    explicit FakeWindow(WindowRecord& record) : _record(record) {}
    void set_view(WindowView view) override {
      _record.views.push_back(view.name);
      _record.view = std::move(view);
    }
    void show() override { _record.visible = true; }
    void hide() override { _record.visible = false; }
    void destroy() override { _record.destroyed = true; }

   private:
    WindowRecord& _record;
  };

  std::mutex _mutex;
  std::deque<std::function<void()>> _posted;
  std::multimap<std::chrono::milliseconds, std::function<void()>> _timers;
};

}  // namespace corvane::tray::testing
