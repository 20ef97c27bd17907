// A phone that drags with Shift held and then goes away: on a real X
// server, through either driver, the pointer's mask shows the left button
// and Shift down while the session runs and neither once it has ended.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

class X11HeldInputTest : public XvfbTest, public ::testing::WithParamInterface<bool> {};

// Polls until the mask of held buttons and modifiers is `expected`.
long wait_mask(const std::string& display, long expected) {
  long mask = -1;
  for (int i = 0; i < 100; ++i) {
    mask = pointer_mask(display) & (Button1Mask | Button3Mask | ShiftMask | ControlMask);
    if (mask == expected) break;
    std::this_thread::sleep_for(50ms);
  }
  return mask;
}

TEST_P(X11HeldInputTest, NothingStaysDownWhenThePhoneDrops) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = display();
  if (GetParam()) options.env["CORVANE_X11_NO_SENDINPUT"] = "1";
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + pair_device(http)));
  ws.send_json({{"t", "btndown"}, {"btn", "left"}});
  ws.send_json({{"t", "keydown"}, {"key", "shift"}});
  ws.send_json({{"t", "move"}, {"dx", 40}, {"dy", 10}});
  ws.send_json({{"t", "hello"}});
  ASSERT_TRUE(ws.read_json());
  EXPECT_EQ(wait_mask(display(), Button1Mask | ShiftMask), Button1Mask | ShiftMask);
  ws.drop();
  ASSERT_TRUE(receiver.wait_for_log("Session telemetry: "));
  EXPECT_EQ(wait_mask(display(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, X11HeldInputTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fallback" : "Direct"; });

}  // namespace
}  // namespace corvane::testing::x11
