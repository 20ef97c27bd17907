// The daemon timers the automatic update checks run on.
#include "receiver/updater/timers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace corvane::updater {
namespace {

using namespace std::chrono_literals;

TEST(DaemonTimers, FiresOnceOnAnotherThread) {
  auto timers = daemon_timers();
  std::promise<std::thread::id> fired;
  auto timer = timers->start(10ms, [&] { fired.set_value(std::this_thread::get_id()); });
  auto result = fired.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_NE(result.get(), std::this_thread::get_id());
}

TEST(DaemonTimers, CancelledTimerNeverFires) {
  auto timers = daemon_timers();
  auto cancelled_fired = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = timers->start(20ms, [cancelled_fired] { *cancelled_fired = true; });
  cancelled->cancel();
  // A later timer: by the time it fires, the cancelled one is long due.
  std::promise<void> later;
  timers->start(200ms, [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(*cancelled_fired);
}

}  // namespace
}  // namespace corvane::updater
