// Selection and the display: the errors that name what is missing, the
// monitors from RandR and Xinerama with their work areas, and capture.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "receiver/platform/input.hpp"
#include "receiver/platform/x11/capture.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "tests/support/receiver_process.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using platform::CaptureArea;
using platform::CapturedImage;
using platform::DisplayMonitor;
using platform::PixelLayout;
using platform::Rect;
using platform::x11::X11CaptureSession;
using platform::x11::X11Desktop;

std::string open_error() {
  try {
    X11Desktop desktop;
  } catch (const platform::PlatformError& e) {
    return e.what();
  }
  return "(opened)";
}

TEST(X11Selection, ErrorsNameWhatIsMissing) {
  unsetenv("DISPLAY");
  EXPECT_NE(open_error().find("DISPLAY is not set"), std::string::npos) << open_error();
  setenv("DISPLAY", ":987", 1);
  EXPECT_NE(open_error().find("cannot open the X display ':987'"), std::string::npos)
      << open_error();
  unsetenv("DISPLAY");
}

TEST(X11Selection, ReceiverWithoutDisplayRefusesToStartAndSaysWhy) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = std::nullopt;
  ReceiverProcess receiver(options, /*wait_listening=*/false);
  auto status = receiver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(receiver.stderr_text().find("DISPLAY is not set"), std::string::npos)
      << receiver.stderr_text();
}

class X11DisplayTest : public XvfbTest {};

TEST_F(X11DisplayTest, OneScreenIsOnePrimaryMonitorWithTheWorkAreaSetForIt) {
  X11Desktop desktop;
  std::vector<DisplayMonitor> monitors = desktop.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(monitors[0].work, monitors[0].rect);
  EXPECT_TRUE(monitors[0].primary);
  // A window manager's work areas, one per desktop; desktop 1 is current.
  run_tool(display(), CORVANE_XPROP,
           {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
            "0, 0, 1920, 1080, 0, 30, 1920, 1010"});
  run_tool(display(), CORVANE_XPROP,
           {"-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "1"});
  monitors = desktop.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].work, (Rect{0, 30, 1920, 1040}));
}

TEST_F(X11DisplayTest, XephyrWithXineramaShowsTwoMonitorsInOrder) {
  auto xephyr = XServer::xephyr_xinerama(display(), {"1280x800", "1024x768"});
  setenv("DISPLAY", xephyr->display().c_str(), 1);
  X11Desktop desktop;
  std::vector<DisplayMonitor> monitors = desktop.monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].rect, (Rect{0, 0, 1280, 800}));
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].rect, (Rect{1280, 0, 2304, 768}));
  EXPECT_FALSE(monitors[1].primary);
  X11CaptureSession capture;
  std::vector<CaptureArea> areas = capture.monitors();
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0], (CaptureArea{0, 0, 2304, 800}));
  EXPECT_EQ(areas[2], (CaptureArea{1280, 0, 1024, 768}));
}

TEST_F(X11DisplayTest, CaptureShowsTheRootColourAndBlackOffTheScreen) {
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
  X11CaptureSession capture;
  CapturedImage image;
  capture.grab(CaptureArea{1900, 1070, 40, 20}, image);
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 20);
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = image.row(y) + x * platform::bytes_per_pixel(image.layout);
    return image.layout == PixelLayout::rgb24 ? std::array<int, 3>{p[0], p[1], p[2]}
                                              : std::array<int, 3>{p[2], p[1], p[0]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{0x33, 0x66, 0xcc}));
  EXPECT_EQ(pixel(19, 9), (std::array<int, 3>{0x33, 0x66, 0xcc}));
  EXPECT_EQ(pixel(20, 9), (std::array<int, 3>{0, 0, 0}));  // right of the screen
  EXPECT_EQ(pixel(5, 10), (std::array<int, 3>{0, 0, 0}));  // below it
  // The same session again, another size.
  capture.grab(CaptureArea{0, 0, 64, 48}, image);
  EXPECT_EQ(pixel(63, 47), (std::array<int, 3>{0x33, 0x66, 0xcc}));
}

TEST_F(X11DisplayTest, CaptureTellsWhetherTheAreaWasDrawnOnSinceTheGrab) {
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#224466"});
  X11CaptureSession capture;
  CapturedImage image;
  const CaptureArea area{100, 100, 300, 200};
  capture.grab(area, image);
  EXPECT_FALSE(capture.may_have_changed(area)) << "nothing drawn since the grab";
  EXPECT_FALSE(capture.may_have_changed(area));
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#aa2211"});
  EXPECT_TRUE(capture.may_have_changed(area)) << "the root was repainted";
  EXPECT_TRUE(capture.may_have_changed(area)) << "still, until the next grab";
  capture.grab(area, image);
  EXPECT_FALSE(capture.may_have_changed(area));
}

}  // namespace
}  // namespace corvane::testing::x11
