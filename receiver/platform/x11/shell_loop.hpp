#pragma once
// What the status window needs of the X11 shell's GUI loop: its display
// connection, the delivery of its windows' events, and where the primary
// monitor lies (views are placed on it).
#include <X11/Xlib.h>

#include <functional>
#include <memory>

#include "receiver/platform/shell.hpp"

namespace corvane::platform::x11 {

class GuiLoop {
 public:
  virtual ~GuiLoop() = default;
  virtual Display* display() = 0;
  // Events for `window` go to `handler` (on the GUI thread) until forget().
  virtual void listen(::Window window, std::function<void(XEvent&)> handler) = 0;
  virtual void forget(::Window window) = 0;
  // The primary monitor's top left corner on the screen.
  virtual std::pair<int, int> primary_origin() = 0;
};

// The status window on the loop's display; GUI thread only.
std::unique_ptr<Window> make_x11_window(WindowOptions options, GuiLoop& loop);

}  // namespace corvane::platform::x11
