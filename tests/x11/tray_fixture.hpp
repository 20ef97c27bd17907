#pragma once
// What the tray icon tests share: a small menu model that records which
// items ran (and on which thread), the X11 shell's tray icon running on a
// thread of its own, and looks at the screen (windows by name, pictures).
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/platform/shell.hpp"
#include "receiver/ui/menu_model.hpp"
#include "receiver/ui/rgba_image.hpp"

namespace corvane::testing::x11 {

// Show (default), LAN Discovery (ticked), Trusted Devices (two devices,
// one with "_" in its name, each with Revoke; a separator; Revoke All),
// Updates (a disabled line and Check), a separator and Quit.
class TestMenu {
 public:
  TestMenu();
  ui::Menu build();
  int runs(const std::string& what);
  bool wait_runs(const std::string& what, int count,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::thread::id thread_of(const std::string& what);

  ui::RgbaImage image;  // the tray icon

 private:
  void _ran(const std::string& what);
  std::mutex _mutex;
  std::condition_variable _cv;
  std::vector<std::pair<std::string, std::string>> _devices;
  std::map<std::string, int> _runs;
  std::map<std::string, std::thread::id> _threads;
};

// A shell and its tray icon, running until destroyed.
class RunningTrayIcon {
 public:
  explicit RunningTrayIcon(TestMenu& menu);
  ~RunningTrayIcon();
  platform::TrayIcon& icon() { return *_icon; }
  platform::Shell& shell() { return *_shell; }
  std::thread::id thread_id() const { return _thread.get_id(); }

 private:
  std::unique_ptr<platform::Shell> _shell;
  std::unique_ptr<platform::TrayIcon> _icon;
  std::thread _thread;
};

struct WindowGeometry {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
};

// The first viewable window named `name`, waited for.
std::optional<WindowGeometry> wait_for_window(
    const std::string& display, const std::string& name,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Every viewable window named `name`, once there are `count` of them.
std::vector<WindowGeometry> wait_for_windows(
    const std::string& display, const std::string& name, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Whether the window is viewable now.
bool viewable(const std::string& display, unsigned long window);

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// The screen's pixels in the area (XGetImage of the root window).
Picture grab(const std::string& display, const WindowGeometry& area);
// Waits until the area shows more than one colour (it has been painted);
// returns the picture.
Picture wait_painted(const std::string& display, const WindowGeometry& area,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Saves the area as PNG under the build tree's x11-screenshots/; returns
// the file's path.
std::string save_screenshot(const std::string& display, const WindowGeometry& area,
                            const std::string& name);
// The texts of the QR codes zbar finds in the picture.
std::vector<std::string> decode_qr(const Picture& picture);

}  // namespace corvane::testing::x11
