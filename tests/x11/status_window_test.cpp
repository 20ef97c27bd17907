// The status window as the X11 shell draws it under Xvfb: the core's real
// views, captured from the screen and read back (the QR decoded), driven
// from the keyboard, closed with the window manager's close message.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "receiver/platform/x11/shell.hpp"
#include "receiver/tray/status_window.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/x11/tray_fixture.hpp"
#include "tests/x11/x11_fixture.hpp"
#include "tests/x11/x_server.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

constexpr const char* URL = "http://192.0.2.7:8765";

// The window on a GUI thread of its own, as tray mode runs it.
class RunningWindow {
 public:
  RunningWindow() {
    _thread = std::thread([this] {
      auto shell = platform::x11::make_x11_shell();
      tray::StatusWindowServices services;
      services.generate_code = [] { return std::string("654321"); };
      services.download_and_apply = [](const updater::UpdateInfo&) {};
      services.cancel_download = [] {};
      auto window = std::make_unique<tray::StatusWindow>(*shell, URL, "123456", services, true);
      {
        std::lock_guard lock(_mutex);
        _shell = shell.get();
        _window = window.get();
      }
      _cv.notify_all();
      shell->run();
      window.reset();
      std::lock_guard lock(_mutex);
      _shell = nullptr;
      _window = nullptr;
    });
    std::unique_lock lock(_mutex);
    _cv.wait(lock, [this] { return _shell != nullptr; });
  }
  ~RunningWindow() {
    {
      std::lock_guard lock(_mutex);
      if (_window) _window->quit();
    }
    _thread.join();
  }
  tray::StatusWindow& window() { return *_window; }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  platform::Shell* _shell = nullptr;
  tray::StatusWindow* _window = nullptr;
  std::thread _thread;
};

// The CLIPBOARD's text as another program reads it; empty on no answer.
std::string read_clipboard(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "CORVANE_TEST", False);
  XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
  XFlush(d);
  std::string text;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    XEvent event;
    if (XCheckTypedWindowEvent(d, w, SelectionNotify, &event)) {
      if (event.xselection.property != None) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data != nullptr) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
      }
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return text;
}

// Which window has the keyboard focus.
unsigned long focused_window(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  XCloseDisplay(d);
  return focus;
}

// The window manager's close button: WM_DELETE_WINDOW.
void send_close(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  XCloseDisplay(d);
}

std::string wait_qr(const std::string& display, const WindowGeometry& area,
                    const std::string& expected) {
  std::string last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto found = decode_qr(wait_painted(display, area));
    if (found.size() == 1) last = found[0];
    if (last == expected) break;
    std::this_thread::sleep_for(30ms);
  }
  return last;
}

class StatusWindowTest : public XvfbTest {};

// What a person sees: the pairing view centred on the screen, its QR
// carrying the link with the code shown.
TEST_F(StatusWindowTest, PairingViewIsCentredAndItsQrCarriesTheLinkAndCode) {
  RunningWindow running;
  const auto window = wait_for_window(display(), "Corvane");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->x, (1920 - window->width) / 2);
  EXPECT_EQ(window->y, (1080 - window->height) / 2);
  EXPECT_EQ(wait_qr(display(), *window, std::string(URL) + "/?code=123456"),
            std::string(URL) + "/?code=123456");
  save_screenshot(display(), *window, "status_window_pairing.png");
}

// The window takes the keyboard focus; Tab moves it over the link and the
// buttons, Enter and Space press them (Copy URL fills the clipboard, New
// Code makes a new QR); the close button hides the window, and show()
// brings it back with the same view.
TEST_F(StatusWindowTest, KeyboardDrivesTheButtonsAndCloseHidesTheWindow) {
  RunningWindow running;
  const auto window = wait_for_window(display(), "Corvane");
  ASSERT_TRUE(window.has_value());
  for (int i = 0; i < 100 && focused_window(display()) != window->id; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(focused_window(display()), window->id);

  run_tool(display(), CORVANE_XDOTOOL, {"key", "Tab", "Tab", "Return"});
  EXPECT_EQ(read_clipboard(display()), URL);
  run_tool(display(), CORVANE_XDOTOOL, {"key", "Tab", "space"});
  const std::string fresh = std::string(URL) + "/?code=654321";
  EXPECT_EQ(wait_qr(display(), *window, fresh), fresh);
  save_screenshot(display(), *window, "status_window_new_code_focused.png");

  send_close(display(), window->id);
  for (int i = 0; i < 100 && viewable(display(), window->id); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(viewable(display(), window->id));
  running.window().show();
  const auto again = wait_for_window(display(), "Corvane");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, window->id);
  EXPECT_EQ(wait_qr(display(), *again, fresh), fresh);
}

// The update view's install button from the keyboard, and the progress
// bar filled to the fraction reported.
TEST_F(StatusWindowTest, UpdateViewDrawsTheDownloadProgress) {
  RunningWindow running;
  ASSERT_TRUE(wait_for_window(display(), "Corvane").has_value());
  running.window()._show_update_view(updater::UpdateInfo{"9.9.9"});
  std::this_thread::sleep_for(200ms);
  run_tool(display(), CORVANE_XDOTOOL, {"key", "Tab", "Return"});  // Install Update
  std::this_thread::sleep_for(200ms);
  running.window().update_download_progress(0.5);
  const auto window = wait_for_window(display(), "Corvane");
  ASSERT_TRUE(window.has_value());
  // The bar's row: the blue fill, then the track, 332 pixels in all.
  int filled = 0, track = 0;
  for (int attempt = 0; attempt < 100 && filled == 0; ++attempt) {
    std::this_thread::sleep_for(20ms);
    const Picture picture = grab(display(), *window);
    for (int y = 0; y < picture.height && filled == 0; ++y) {
      int blue = 0, rule = 0;
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.at(x, y);
        blue += p[0] == 0x4a && p[1] == 0x90 && p[2] == 0xd9 ? 1 : 0;
        rule += p[0] == 0x2a && p[1] == 0x2a && p[2] == 0x4e ? 1 : 0;
      }
      if (blue > 100 && rule > 100) {
        filled = blue;
        track = blue + rule;
      }
    }
  }
  EXPECT_EQ(track, window->width - 48);
  EXPECT_EQ(filled, track / 2);
  save_screenshot(display(), *window, "status_window_update_progress.png");
}

// A high-density desktop (Xft.dpi 192): the window, its fonts and its QR
// at twice the size they have at 96, centred where the view says.
TEST(StatusWindowHighDensity, ScalesWithTheDesktopsTextResolution) {
  std::vector<WindowGeometry> seen;
  for (const char* dpi : {"96", "192"}) {
    SCOPED_TRACE(dpi);
    auto server = XServer::xvfb("2560x1600");
    setenv("DISPLAY", server->display().c_str(), 1);
    Display* d = XOpenDisplay(server->display().c_str());
    ASSERT_NE(d, nullptr);
    const std::string resources = std::string("Xft.dpi:\t") + dpi + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XCloseDisplay(d);
    {
      RunningWindow running;
      const auto window = wait_for_window(server->display(), "Corvane");
      ASSERT_TRUE(window.has_value());
      seen.push_back(*window);
      EXPECT_NEAR(window->x + window->width / 2, 2560 / 2, 1);
      EXPECT_NEAR(window->y + window->height / 2, 1600 / 2, 1);
      const std::string link = std::string(URL) + "/?code=123456";
      EXPECT_EQ(wait_qr(server->display(), *window, link), link);
      if (seen.size() == 2) save_screenshot(server->display(), *window, "status_window_192dpi.png");
    }
    unsetenv("DISPLAY");
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].width, 2 * seen[0].width);
  EXPECT_EQ(seen[1].height, 2 * seen[0].height);
}

// A desktop where fontconfig finds no fonts: the texts come in the core
// font and the QR still reads.
TEST_F(StatusWindowTest, WithoutXftFontsTheCoreFontDrawsTheTexts) {
  TempDir config;
  std::ofstream(config.path() / "fonts.conf")
      << "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
  setenv("FONTCONFIG_FILE", (config.path() / "fonts.conf").c_str(), 1);
  {
    RunningWindow running;
    const auto window = wait_for_window(display(), "Corvane");
    ASSERT_TRUE(window.has_value());
    const std::string link = std::string(URL) + "/?code=123456";
    EXPECT_EQ(wait_qr(display(), *window, link), link);
    // The title's text: light pixels in the top band.
    const Picture top = grab(display(), {0, window->x, window->y, window->width, 60});
    int light = 0;
    for (int y = 0; y < top.height; ++y) {
      for (int x = 0; x < top.width; ++x) light += top.at(x, y)[0] > 200 ? 1 : 0;
    }
    EXPECT_GT(light, 30);
    save_screenshot(display(), *window, "status_window_core_font.png");
  }
  unsetenv("FONTCONFIG_FILE");
}

}  // namespace
}  // namespace corvane::testing::x11
