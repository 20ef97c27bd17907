// The receiver streaming the screen while the X display changes under it:
// the screen resized smaller and larger by RandR, MIT-SHM that the server
// offers but cannot use, and the X server going away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/x11/control_socket.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

ProcessOptions receiver_on(const std::string& display) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = display;
  return options;
}

// Frames for `duration`; how many arrived, each showing `colour`. An
// unchanged screen is sent once, so one frame may be all there is.
int frames_of_colour(ControlSocket& ws, std::chrono::milliseconds duration,
                     const std::array<int, 3>& colour) {
  int count = 0;
  auto end = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    std::optional<std::string> frame =
        ws.next_frame(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
    if (!frame) break;
    std::array<int, 3> seen = corner_colour(*frame);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], colour[i], 4) << "channel " << i;
    ++count;
  }
  return count;
}

bool has_config(const ControlSocket& ws, int width, int height) {
  for (const Json& text : ws.texts()) {
    if (text.value("t", "") == "rd_config" && text.value("screenW", 0) == width &&
        text.value("screenH", 0) == height) {
      return true;
    }
  }
  return false;
}

const std::array<int, 3> ROOT = {0x33, 0x66, 0xcc};

class X11ScreenChangeTest : public XvfbTest {};

TEST_F(X11ScreenChangeTest, TheStreamFollowsTheScreenWhenRandRResizesIt) {
  auto xephyr = XServer::xephyr_resizable(display(), "1280x1024");
  run_tool(xephyr->display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
  ReceiverProcess receiver(receiver_on(xephyr->display()));
  HttpClient http(receiver.port());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver.port(), pair_device(http)));
  ws.send({{"t", "rd_start"}, {"zoom", 1}, {"quality", 90}, {"fps", 20}});
  EXPECT_GT(frames_of_colour(ws, 500ms, ROOT), 0);
  EXPECT_TRUE(has_config(ws, 1280, 1024));
  // Smaller, as when an external monitor is unplugged, then larger.
  for (auto [width, height] : {std::pair{1024, 768}, std::pair{1600, 1200}}) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    run_tool(xephyr->display(), CORVANE_XRANDR, {"-s", size});
    run_tool(xephyr->display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
    EXPECT_GT(frames_of_colour(ws, 1500ms, ROOT), 0);
    EXPECT_TRUE(receiver.running()) << receiver.stderr_text();
    EXPECT_TRUE(has_config(ws, width, height)) << "the phone is told the new size";
  }
}

TEST_F(X11ScreenChangeTest, UnusableSharedMemoryFallsBackToXGetImage) {
  // The receiver in an IPC namespace of its own, as in a container without
  // the host's IPC: the server offers MIT-SHM but cannot attach its memory.
  run_tool(display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
  ProcessOptions options = receiver_on(display());
  options.args = {"--ipc", "--user", "--map-current-user", "--", options.binary, "--headless"};
  options.binary = CORVANE_UNSHARE;
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver.port(), pair_device(http)));
  ws.send({{"t", "rd_start"}, {"zoom", 1}, {"quality", 90}, {"fps", 20}});
  EXPECT_GT(frames_of_colour(ws, 1s, ROOT), 0);
  EXPECT_TRUE(receiver.running());
  EXPECT_NE(receiver.stderr_text().find("MIT-SHM is not usable on this display"), std::string::npos)
      << receiver.stderr_text();
}

class X11LostDisplayTest : public XvfbTest, public ::testing::WithParamInterface<bool> {};

// Streaming (true), the capture thread notices first; idle, the desktop's.
TEST_P(X11LostDisplayTest, ALostDisplayStopsTheReceiverInOrder) {
  ReceiverProcess receiver(receiver_on(display()));
  HttpClient http(receiver.port());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver.port(), pair_device(http)));
  if (GetParam()) {
    ws.send({{"t", "rd_start"}, {"zoom", 1}, {"fps", 20}});
    ASSERT_TRUE(ws.next_frame());
  }
  server_.reset();  // the X server ends
  EXPECT_EQ(ws.wait_close(), 1001);
  std::optional<int> status = receiver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(receiver.stderr_text().find("Lost the connection to the X display"), std::string::npos)
      << receiver.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Activity, X11LostDisplayTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Streaming" : "Idle";
                         });

}  // namespace
}  // namespace corvane::testing::x11
