// SendInput's count of injected records. This file does not include
// <windows.h>, whose macros would replace the platform layer's names.
#include <gtest/gtest.h>

#include "receiver/platform/input.hpp"

namespace corvane::testing {
namespace {

TEST(SendInputTest, ReportsTheRecordsInjected) {
  platform::InputRecord still;  // a relative move by nothing
  still.type = platform::InputType::mouse;
  still.mouse.flags = platform::MOUSE_MOVE;
  EXPECT_EQ(platform::send_input({still, still, still}), 3u);
  EXPECT_EQ(platform::bind_input_api()->send_input({still, still}), 2u);
  EXPECT_EQ(platform::send_input({}), 0u);
}

}  // namespace
}  // namespace corvane::testing
