#pragma once
// Hands work to the GUI thread for as long as the window lives. Shared with
// threads that may outlive the window (a check thread): once closed, posts
// are dropped.
#include <functional>
#include <mutex>

#include "receiver/platform/shell.hpp"

namespace corvane::tray {

class GuiPoster {
 public:
  explicit GuiPoster(platform::Shell& shell) : _shell(&shell) {}

  // False, with `work` dropped, when closed or the GUI loop has ended.
  bool post(std::function<void()> work) {
    std::lock_guard lock(_mutex);
    return _shell != nullptr && _shell->post(std::move(work));
  }
  void close() {
    std::lock_guard lock(_mutex);
    _shell = nullptr;
  }

 private:
  std::mutex _mutex;
  platform::Shell* _shell;
};

}  // namespace corvane::tray
