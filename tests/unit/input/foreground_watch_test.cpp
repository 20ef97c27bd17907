// The process-wide foreground watch: few questions however much input, one
// log line per change, listeners told of every change and of the end.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "receiver/input/foreground_watch.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::input {
namespace {

using namespace std::chrono_literals;
using platform::ForegroundAccess;
using platform::ForegroundState;

class ForegroundWatchTest : public ::testing::Test {
 protected:
  ForegroundWatch watch{[this] {
                          ++asked;
                          return state;
                        },
                        [this] { return now; }};
  ForegroundState state;
  int asked = 0;
  std::chrono::steady_clock::time_point now{};
  testing::LogCapture log{"receiver.input.foreground", spdlog::level::info};
};

TEST_F(ForegroundWatchTest, AsksAtMostOncePerIntervalUnlessForced) {
  for (int i = 0; i < 100; ++i) {
    watch.check();
    now += 1ms;
  }
  // 100 ms of input every millisecond: the first question only.
  EXPECT_EQ(asked, 1);
  now += FOREGROUND_CHECK_INTERVAL;
  watch.check();
  EXPECT_EQ(asked, 2);
  watch.check(true);
  EXPECT_EQ(asked, 3);
}

TEST_F(ForegroundWatchTest, LogsEachChangeOnceAndTellsListeners) {
  std::vector<std::string> told;
  watch.on_change([&](const std::optional<ForegroundState>& s) {
    told.push_back(s ? platform::foreground_access_name(s->access) + std::string(" ") + s->app
                     : "none");
  });
  watch.check(true);  // an ok start: told, not logged
  state = {ForegroundAccess::elevated, "Task Manager", {}};
  for (int i = 0; i < 3; ++i) watch.check(true);
  state = {ForegroundAccess::elevated, "Registry Editor", {}};
  watch.check(true);
  state = {ForegroundAccess::secure_desktop, {}, {}};
  watch.check(true);
  state = {};
  watch.check(true);
  watch.check(true);
  watch.stop_watching();
  EXPECT_EQ(told,
            (std::vector<std::string>{"ok ", "elevated Task Manager", "elevated Registry Editor",
                                      "secure_desktop ", "ok ", "none"}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning|Input blocked: Windows does not let Corvane control 'Task Manager', "
                "which runs as administrator",
                "warning|Input blocked: Windows does not let Corvane control 'Registry Editor', "
                "which runs as administrator",
                "warning|Input blocked: the secure desktop is in front (a UAC prompt, the lock or "
                "sign-in screen)",
                "info|Input reaches the program in front again"}));
}

TEST_F(ForegroundWatchTest, AfterTheWatchEndsABlockedStartIsLoggedAgain) {
  state = {ForegroundAccess::secure_desktop, {}, {}};
  watch.check();
  watch.stop_watching();
  watch.check();  // at once: a new watch asks without waiting
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(log.lines().size(), 2U);
  state = {ForegroundAccess::unknown, {}, "no token"};
  watch.check(true);
  EXPECT_EQ(log.lines().back(),
            "info|Cannot tell whether input reaches the program in front: no token");
}

}  // namespace
}  // namespace corvane::input
