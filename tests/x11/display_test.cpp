// Selection and the display: the errors that name what is missing, the
// monitors from RandR and Xinerama with their work areas, and capture.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "receiver/platform/input.hpp"
#include "receiver/platform/x11/capture.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "receiver/platform/x11/pixel_rows.hpp"
#include "tests/support/e2e.hpp"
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

// Builds a desktop only to learn how its constructor fails, and hands back the error text.
// "(opened)" matches none of the expected messages, so a constructor that does not throw fails the
// test. The desktop reads this process's DISPLAY, so callers set or clear it first.
std::string open_error() {
  try {
    X11Desktop desktop;
  } catch (const platform::PlatformError& e) {
    return e.what();
  }
  return "(opened)";
}

// EXPECT does not leave the test, so the last unsetenv runs even after a failed check and no bad
// display name stays behind for later tests in this process.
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
  // The receiver is to exit before it listens, so the start must not wait for the port; the test
  // waits for the exit instead.
  ReceiverProcess receiver(options, /*wait_listening=*/false);
  auto status = receiver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(receiver.stderr_text().find("DISPLAY is not set"), std::string::npos)
      << receiver.stderr_text();
}

TEST(X11Selection, WithoutPlatformOrDisplayTheRefusalNamesBoth) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = std::nullopt;
  options.env["DISPLAY"] = std::nullopt;
  ReceiverProcess receiver(options, /*wait_listening=*/false);
  auto status = receiver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  for (const char* text :
       {"Only Windows is supported", "CORVANE_PLATFORM=x11", "CORVANE_PLATFORM=virtual"}) {
    EXPECT_NE(receiver.stderr_text().find(text), std::string::npos) << receiver.stderr_text();
  }
}

class X11DisplayTest : public XvfbTest {};

TEST_F(X11DisplayTest, WithoutPlatformTheDisplayIsDrivenAndTheBannerSaysSo) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = std::nullopt;
  options.env["DISPLAY"] = display();
  options.env["WAYLAND_DISPLAY"] = "wayland-0";
  ReceiverProcess receiver(options);
  EXPECT_NE(receiver.stdout_text().find("Driving the X display " + display()), std::string::npos)
      << receiver.stdout_text();
  // The banner's Wayland warning: only Xwayland programs see the input.
  EXPECT_NE(receiver.stderr_text().find("only programs that run under Xwayland"), std::string::npos)
      << receiver.stderr_text();
  HttpClient http(receiver.port());
  auto monitors = http.get("/api/monitors", bearer(pair_device(http)));
  ASSERT_EQ(monitors.status, 200) << monitors.body;
  EXPECT_NE(monitors.body.find("1920"), std::string::npos) << monitors.body;
}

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
  // The property holds x, y, width and height for each desktop. Index 1 picks the second four, and
  // Rect holds edges, not sizes, so the bottom is 30 + 1010 = 1040. The same desktop object is
  // asked again, so it must read the properties at each call and not keep its first answer.
  monitors = desktop.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].work, (Rect{0, 30, 1920, 1040}));
}

TEST_F(X11DisplayTest, XephyrWithXineramaShowsTwoMonitorsInOrder) {
  auto xephyr = XServer::xephyr_xinerama(display(), {"1280x800", "1024x768"});
  // Has to come before the desktop and the capture session are made: they open whatever display
  // this names.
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
  // One entry more than there are monitors: the first is the box around both, 1280 + 1024 = 2304
  // wide and as high as the taller one. CaptureArea gives width and height where Rect gives the
  // far edges.
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0], (CaptureArea{0, 0, 2304, 800}));
  EXPECT_EQ(areas[2], (CaptureArea{1280, 0, 1024, 768}));
}

TEST_F(X11DisplayTest, CaptureShowsTheRootColourAndBlackOffTheScreen) {
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
  X11CaptureSession capture;
  CapturedImage image;
  // Starts 20 columns and 10 rows inside the bottom right corner of the 1920x1080 screen, so only
  // x 0 to 19 and y 0 to 9 are on it. The pixels checked lie on both sides of those limits.
  capture.grab(CaptureArea{1900, 1070, 40, 20}, image);
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 20);
  // Puts the channels in red, green, blue order for either layout. It holds the image by
  // reference, so after the second grab it reads the new picture.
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

TEST(X11Capture, A16BitScreenIsReadInItsColours) {
  auto server = XServer::xvfb("640x480", 16);
  setenv("DISPLAY", server->display().c_str(), 1);
  run_tool(server->display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
  X11CaptureSession capture;
  CapturedImage image;
  capture.grab(CaptureArea{630, 470, 20, 20}, image);
  // Cleared before the first ASSERT, which on failure would leave the test with DISPLAY still set.
  unsetenv("DISPLAY");
  ASSERT_EQ(image.layout, PixelLayout::rgb24);
  // Blue 204 becomes 204 * 31 / 255, rounded to 25, and 25 * 255 / 31 is 205.6. Expecting 206 thus
  // also rules out a conversion that cuts the fraction off.
  const std::uint8_t* p = image.row(0);
  // #3366cc in 5-6-5 is 6/31, 25/63, 25/31 of full scale.
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{49, 101, 206}));
  EXPECT_EQ(image.row(19)[19 * 3], 0);  // off the screen: black
}

TEST(X11PixelRows, EveryTrueColourFormatBecomesRgb) {
  using platform::x11::PixelFormat;
  using platform::x11::PixelRowConverter;
  struct Case {
    PixelFormat format;
    std::vector<std::uint8_t> pixel;  // one pixel as the image holds it
    std::array<int, 3> rgb;
  };
  // The flag is true when the low byte comes first: 00 F8 is then 0xF800, all red, while 07 E0
  // with false is 0x07E0, all green. In the 5-5-5 case 10 42 is 0x4210, which is 16 in each
  // channel, and 16 * 255 / 31 rounds to 132.
  const Case cases[] = {
      {{16, true, 0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF}, {255, 255, 255}},
      {{16, true, 0xF800, 0x07E0, 0x001F}, {0x00, 0xF8}, {255, 0, 0}},
      {{16, false, 0xF800, 0x07E0, 0x001F}, {0x07, 0xE0}, {0, 255, 0}},
      {{16, true, 0x7C00, 0x03E0, 0x001F}, {0x10, 0x42}, {132, 132, 132}},
      {{32, true, 0x0000FF, 0x00FF00, 0xFF0000}, {0x11, 0x22, 0x33, 0x00}, {0x11, 0x22, 0x33}},
      {{32, false, 0xFF0000, 0x00FF00, 0x0000FF}, {0x00, 0x11, 0x22, 0x33}, {0x11, 0x22, 0x33}},
      {{24, true, 0xFF0000, 0x00FF00, 0x0000FF}, {0x33, 0x22, 0x11}, {0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    PixelRowConverter converter(c.format);
    std::vector<std::uint8_t> row = c.pixel;
    // Only the second pixel is compared, so a converter that steps by the wrong number of bytes
    // fails too: 2, 3 or 4 in the input by format, 3 in the output.
    row.insert(row.end(), c.pixel.begin(), c.pixel.end());  // two pixels
    std::uint8_t out[6] = {};
    converter.convert(row.data(), 2, out);
    EXPECT_EQ((std::array<int, 3>{out[3], out[4], out[5]}), c.rgb)
        << c.format.bits_per_pixel << " bits, mask " << std::hex << c.format.red_mask;
  }
}

TEST_F(X11DisplayTest, CaptureTellsWhetherTheAreaWasDrawnOnSinceTheGrab) {
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#224466"});
  X11CaptureSession capture;
  CapturedImage image;
  const CaptureArea area{100, 100, 300, 200};
  capture.grab(area, image);
  EXPECT_FALSE(capture.may_have_changed(area)) << "nothing drawn since the grab";
  // Asked again because the question itself must not alter the answer: it neither makes a change
  // appear nor, further down, clears one. Only a grab does that.
  EXPECT_FALSE(capture.may_have_changed(area));
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#aa2211"});
  EXPECT_TRUE(capture.may_have_changed(area)) << "the root was repainted";
  EXPECT_TRUE(capture.may_have_changed(area)) << "still, until the next grab";
  capture.grab(area, image);
  EXPECT_FALSE(capture.may_have_changed(area));
}

}  // namespace
}  // namespace corvane::testing::x11
