// The X11 shell's yes/no question (Revoke All asks it): asked from the tray
// thread while the GUI thread runs on, answered by the keyboard, by the
// close button, or no when the receiver ends meanwhile.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "receiver/platform/x11/shell.hpp"
#include "tests/x11/tray_fixture.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

enum class Reply { yes_button, no_button, close_button, receiver_ends };

class ConfirmTest : public XvfbTest {};

TEST_F(ConfirmTest, QuestionIsAnsweredByItsButtonsOrNoWhenClosed) {
  struct Case {
    Reply reply;
    bool expected;
  };
  for (const Case& c : {Case{Reply::yes_button, true}, Case{Reply::no_button, false},
                        Case{Reply::close_button, false}, Case{Reply::receiver_ends, false}}) {
    SCOPED_TRACE(static_cast<int>(c.reply));
    auto shell = platform::x11::make_x11_shell();
    std::thread gui([&shell] { shell->run(); });
    auto answer = std::async(std::launch::async, [&shell] {
      return shell->confirm("Corvane",
                            "Revoke all 2 trusted device(s)? Each phone will have to "
                            "pair again.");
    });
    const auto dialog = wait_for_window(display(), "Corvane");
    ASSERT_TRUE(dialog.has_value());
    if (c.reply == Reply::yes_button) {
      save_screenshot(display(), *dialog, "confirm_dialog.png");
    }
    switch (c.reply) {
      case Reply::yes_button: run_tool(display(), CORVANE_XDOTOOL, {"key", "Tab", "Return"}); break;
      case Reply::no_button:
        run_tool(display(), CORVANE_XDOTOOL, {"key", "Tab", "Tab", "Return"});
        break;
      case Reply::close_button: run_tool(display(), CORVANE_XDOTOOL, {"key", "Escape"}); break;
      case Reply::receiver_ends: shell->quit(); break;
    }
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.expected);
    if (c.reply != Reply::receiver_ends) {
      // The window goes once answered.
      bool gone = false;
      for (int i = 0; i < 100 && !gone; ++i) {
        gone = !viewable(display(), dialog->id);
        std::this_thread::sleep_for(20ms);
      }
      EXPECT_TRUE(gone);
      shell->quit();
    }
    gui.join();
  }
}

}  // namespace
}  // namespace corvane::testing::x11
