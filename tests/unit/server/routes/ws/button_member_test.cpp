// The `btn` member, read once at the message edge: the drivers only ever see
// a button.
#include "receiver/server/routes/ws/button_member.hpp"

#include <gtest/gtest.h>

#include "receiver/wire_values.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::server::ws {
namespace {

using input::MouseButton;

TEST(ButtonMember, NamesTheirButtonAndAnythingElseIsLeft) {
  struct Case {
    const char* message;
    MouseButton button;
    const char* warning;  // nullptr: none
  } cases[] = {
      {R"({"btn": "right"})", MouseButton::right, nullptr},
      {R"({"btn": "middle"})", MouseButton::middle, nullptr},
      {R"({"btn": "left"})", MouseButton::left, nullptr},
      {R"({})", MouseButton::left, nullptr},
      {R"({"btn": null})", MouseButton::left, nullptr},
      {R"({"btn": 2})", MouseButton::left, nullptr},
      {R"({"btn": true})", MouseButton::left, nullptr},
      {R"({"btn": "x1"})", MouseButton::left, "warning|Unknown button 'x1', defaulting to left"},
      {R"({"btn": "Middle"})", MouseButton::left,
       "warning|Unknown button 'Middle', defaulting to left"},
      {R"({"btn": "a\nb"})", MouseButton::left,
       "warning|Unknown button 'a\\nb', defaulting to left"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log("receiver.server.routes.ws");
    EXPECT_EQ(button_member(Json::parse(c.message)), c.button) << c.message;
    if (c.warning) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.warning}) << c.message;
    } else {
      EXPECT_TRUE(log.lines().empty()) << c.message;
    }
  }
}

TEST(ButtonMember, AnArrayOrObjectIsATypeError) {
  for (const char* message : {R"({"btn": []})", R"({"btn": {"name": "left"}})"}) {
    EXPECT_THROW(button_member(Json::parse(message)), wire::TypeError) << message;
  }
}

}  // namespace
}  // namespace corvane::server::ws
