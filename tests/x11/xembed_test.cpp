// The tray icon where no panel shows a StatusNotifierItem: docked with
// XEmbed into a system tray played by the test, docked again into a tray
// that starts later, and, with no tray at all, the status window shown in
// its place.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "receiver/platform/x11/shell.hpp"
#include "receiver/tray/status_window.hpp"
#include "tests/x11/fake_watcher.hpp"
#include "tests/x11/session_bus.hpp"
#include "tests/x11/tray_fixture.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

constexpr long REQUEST_DOCK = 0;

// A system tray of the freedesktop.org protocol: owns _NET_SYSTEM_TRAY_S0,
// announces itself, and embeds the icons that ask to dock.
class FakeSystemTray {
 public:
  explicit FakeSystemTray(const std::string& display) : _d(XOpenDisplay(display.c_str())) {
    const ::Window root = DefaultRootWindow(_d);
    _tray = XCreateSimpleWindow(_d, root, 100, 0, 96, 32, 0, 0, 0x303030);
    XSelectInput(_d, _tray, SubstructureNotifyMask);
    XMapWindow(_d, _tray);
    const Atom selection = XInternAtom(_d, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(_d, selection, _tray, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(_d, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(_tray);
    XSendEvent(_d, root, False, StructureNotifyMask, &manager);
    XFlush(_d);
  }
  ~FakeSystemTray() { XCloseDisplay(_d); }  // the tray ends: its window and selection go

  // The window of the next icon that asks to dock; 0 when none does.
  unsigned long wait_dock_request(std::chrono::milliseconds timeout = 5s) {
    const Atom opcode = XInternAtom(_d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      XEvent event;
      while (XPending(_d) > 0) {
        XNextEvent(_d, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode &&
            event.xclient.data.l[1] == REQUEST_DOCK) {
          return static_cast<unsigned long>(event.xclient.data.l[2]);
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }

  // Embeds the icon at the tray's left end, 32 x 32, as trays do.
  WindowGeometry embed(unsigned long icon) {
    XAddToSaveSet(_d, icon);
    XReparentWindow(_d, icon, _tray, 0, 0);
    XResizeWindow(_d, icon, 32, 32);
    XMapRaised(_d, icon);
    XSync(_d, False);
    return {icon, 100, 0, 32, 32};
  }

  // The icon's _XEMBED_INFO: version and flags.
  std::vector<long> xembed_info(unsigned long icon) {
    const Atom info = XInternAtom(_d, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(_d, icon, info, 0, 2, False, info, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      const auto* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
      XFree(data);
    }
    return out;
  }

  bool exists(unsigned long window) {
    XWindowAttributes attributes;
    XSync(_d, False);
    auto* old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool found = XGetWindowAttributes(_d, window, &attributes) != 0;
    XSync(_d, False);
    XSetErrorHandler(old);
    return found;
  }

 private:
  Display* _d;
  ::Window _tray;
};

void click(const std::string& display, int x, int y, int button) {
  run_tool(display, CORVANE_XDOTOOL,
           {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

class XEmbedTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // No session bus: the StatusNotifierItem is not there to be shown.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus", 1);
  }
  void TearDown() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    XvfbTest::TearDown();
  }
};

// Docking, clicks on the docked icon (left: the default item; right: the
// menu, whose item runs), and docking again into the tray that replaces
// one that ended.
TEST_F(XEmbedTest, DocksIntoTheTrayAndAgainIntoATrayThatReplacesIt) {
  TestMenu menu;
  auto tray = std::make_unique<FakeSystemTray>(display());
  RunningTrayIcon icon(menu);
  const unsigned long window = tray->wait_dock_request();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(tray->xembed_info(window), (std::vector<long>{0, 1}));  // version 0, mapped
  const WindowGeometry docked = tray->embed(window);

  // The icon draws itself at the size the tray gave: its red arrow shows.
  const Picture picture = wait_painted(display(), docked);
  int arrow = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      arrow += p[0] > 200 && p[1] < 100 && p[2] < 120 ? 1 : 0;
    }
  }
  EXPECT_GT(arrow, 20);
  save_screenshot(display(), {0, 100, 0, 96, 32}, "xembed_docked_icon.png");

  click(display(), 116, 16, 1);
  ASSERT_TRUE(menu.wait_runs("Show", 1));
  click(display(), 116, 16, 3);
  const auto popup = wait_for_window(display(), "Tray menu");
  ASSERT_TRUE(popup.has_value());
  wait_painted(display(), *popup);
  save_screenshot(display(), *popup, "xembed_popup_menu.png");
  click(display(), popup->x + 40, popup->y + 14, 1);  // the first row: Show
  ASSERT_TRUE(menu.wait_runs("Show", 2));
  EXPECT_EQ(menu.thread_of("Show"), icon.thread_id());

  // A device's Revoke, two submenus deep: each opens while the pointer is
  // on its item.
  click(display(), 116, 16, 3);
  const auto top = wait_for_window(display(), "Tray menu");
  ASSERT_TRUE(top.has_value());
  // Five rows of one height and a separator between 5-pixel frames.
  const int row = (top->height - 10 - 9) / 5;
  auto move = [&](int x, int y) {
    run_tool(display(), CORVANE_XDOTOOL, {"mousemove", std::to_string(x), std::to_string(y)});
  };
  move(top->x + 40, top->y + 5 + 2 * row + row / 2);  // Trusted Devices
  auto levels = wait_for_windows(display(), "Tray menu", 2);
  ASSERT_EQ(levels.size(), 2u);
  const WindowGeometry devices = levels[0].id == top->id ? levels[1] : levels[0];
  move(devices.x + 40, devices.y + 5 + row / 2);  // my_phone (a1)
  levels = wait_for_windows(display(), "Tray menu", 3);
  ASSERT_EQ(levels.size(), 3u);
  WindowGeometry revoke = levels[0];
  for (const auto& level : levels) {
    if (level.x > revoke.x) revoke = level;  // the rightmost
  }
  const int right = revoke.x + revoke.width;
  const int bottom =
      std::max({top->y + top->height, devices.y + devices.height, revoke.y + revoke.height});
  wait_painted(display(), revoke);
  save_screenshot(display(), {0, top->x, top->y, right - top->x, bottom - top->y},
                  "xembed_popup_submenus.png");
  click(display(), revoke.x + 30, revoke.y + 5 + row / 2, 1);
  ASSERT_TRUE(menu.wait_runs("Revoke a1", 1));
  EXPECT_TRUE(wait_for_windows(display(), "Tray menu", 1, 300ms).empty()) << "the menu closed";

  tray.reset();
  std::this_thread::sleep_for(100ms);
  FakeSystemTray replacement(display());
  EXPECT_EQ(replacement.wait_dock_request(), window);
}

// Tray mode's window and icon from one shell, as run_with_tray makes them:
// the window hidden at first, the icon on its thread.
class HiddenWindowWithIcon {
 public:
  explicit HiddenWindowWithIcon(TestMenu& menu) {
    _gui = std::thread([this, &menu] {
      auto shell = platform::x11::make_x11_shell();
      auto window = std::make_unique<tray::StatusWindow>(*shell, "http://192.0.2.7:8765", "123456",
                                                         tray::StatusWindowServices{}, false);
      platform::TrayIconOptions options;
      options.name = "Corvane";
      options.image = menu.image;
      options.tooltip = "Corvane";
      options.build_menu = [&menu] { return menu.build(); };
      auto icon = shell->make_tray_icon(std::move(options));
      std::thread tray([&icon] { icon->run(); });
      {
        std::lock_guard lock(_mutex);
        _window = window.get();
      }
      _cv.notify_all();
      shell->run();
      icon->stop();
      tray.join();
    });
    std::unique_lock lock(_mutex);
    _cv.wait(lock, [this] { return _window != nullptr; });
  }
  ~HiddenWindowWithIcon() {
    _window->quit();
    _gui.join();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  tray::StatusWindow* _window = nullptr;
  std::thread _gui;
};

// With no tray of either kind the window shows by itself (else nothing
// would); a system tray keeps it hidden.
TEST_F(XEmbedTest, WindowShowsInPlaceOfAMissingTray) {
  for (const bool tray_runs : {false, true}) {
    SCOPED_TRACE(tray_runs ? "with a system tray" : "without a tray");
    std::unique_ptr<FakeSystemTray> tray;
    if (tray_runs) tray = std::make_unique<FakeSystemTray>(display());
    TestMenu menu;
    HiddenWindowWithIcon desk(menu);
    const auto shown = wait_for_window(display(), "Corvane", 3s);
    EXPECT_EQ(shown.has_value(), !tray_runs);
  }
}

// A watcher without a host shows nothing: the icon docks into the system
// tray after the wait, and leaves it once a host comes (no second icon).
TEST_F(XEmbedTest, FallsBackToTheSystemTrayUntilAHostShowsTheItem) {
  if (dbus_daemon_path().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionBus bus;
  FakeWatcher watcher(bus, false);
  FakeSystemTray tray(display());
  TestMenu menu;
  const auto started = std::chrono::steady_clock::now();
  RunningTrayIcon icon(menu);
  ASSERT_EQ(watcher.wait_registrations(1).size(), 1u);
  const unsigned long window = tray.wait_dock_request();
  ASSERT_NE(window, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
  tray.embed(window);
  watcher.register_host();
  bool gone = false;
  for (int i = 0; i < 150 && !gone; ++i) {
    std::this_thread::sleep_for(20ms);
    gone = !tray.exists(window);
  }
  EXPECT_TRUE(gone);
}

// The session bus ends while a panel shows the item: the icon moves to
// the system tray.
TEST_F(XEmbedTest, MovesToTheSystemTrayWhenTheSessionBusEnds) {
  if (dbus_daemon_path().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  auto bus = std::make_unique<SessionBus>();
  auto watcher = std::make_unique<FakeWatcher>(*bus, true);
  FakeSystemTray tray(display());
  TestMenu menu;
  RunningTrayIcon icon(menu);
  ASSERT_EQ(watcher->wait_registrations(1).size(), 1u);
  EXPECT_EQ(tray.wait_dock_request(1500ms), 0u) << "shown by the panel, not docked";
  bus.reset();
  EXPECT_NE(tray.wait_dock_request(), 0u);
  watcher.reset();
}

}  // namespace
}  // namespace corvane::testing::x11
