// The timer thread the automatic update checks run on.
#include "receiver/updater/timers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace corvane::updater {
namespace {

using namespace std::chrono_literals;

TEST(TimerThread, FiresOnceOnAnotherThread) {
  auto timers = start_timer_thread();
  std::promise<std::thread::id> fired;
  auto timer = timers->start(10ms, [&] { fired.set_value(std::this_thread::get_id()); });
  auto result = fired.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_NE(result.get(), std::this_thread::get_id());
}

TEST(TimerThread, CancelledTimerNeverFires) {
  auto timers = start_timer_thread();
  auto cancelled_fired = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = timers->start(20ms, [cancelled_fired] { *cancelled_fired = true; });
  cancelled->cancel();
  // A later timer: by the time it fires, the cancelled one is long due.
  std::promise<void> later;
  timers->start(200ms, [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(*cancelled_fired);
}

// Ending the service ends its thread: what is armed never fires, a callback
// that runs finishes first, and a handle kept beyond may still be cancelled.
TEST(TimerThread, EndingTheServiceWaitsForTheRunningCallbackAndDropsTheRest) {
  auto timers = start_timer_thread();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  auto armed_fired = std::make_shared<std::atomic<bool>>(false);
  timers->start(1ms, [&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  auto armed = timers->start(50ms, [armed_fired] { *armed_fired = true; });
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  timers.reset();
  EXPECT_TRUE(finished);
  armed->cancel();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(*armed_fired);
}

// The update manager's state may hold the last reference to the service and
// drop it in a callback: the thread must neither wait for itself nor crash.
TEST(TimerThread, ACallbackMayReleaseTheLastReferenceToTheService) {
  auto timers = start_timer_thread();
  std::promise<void> done;
  timers->start(1ms, [&, keep = timers]() mutable {
    timers.reset();
    keep.reset();
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::updater
