// The claim on a data folder away from Windows: one holder at a time, a
// request to show that reaches the holder's callback only when it has one,
// and a folder free again once the holder lets go.
#include "receiver/platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/receiver_process.hpp"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition) {
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    if (condition()) return true;
  }
  return condition();
}

TEST(SingleInstance, OneHolderAtATimeAndRequestsReachItsCallback) {
  testing::TempDir dir;
  EXPECT_EQ(ask_running_instance_to_show(dir.path()), ShowRequest::no_holder);
  auto first = claim_instance(dir.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(claim_instance(dir.path()));
  // A short wait gives up while the holder stays.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(claim_instance(dir.path(), 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

  // Without a window (headless) the request is refused, and does not end us.
  EXPECT_EQ(ask_running_instance_to_show(dir.path()), ShowRequest::refused);
  std::atomic<int> shown{0};
  first->on_show_request([&] { ++shown; });
  EXPECT_EQ(ask_running_instance_to_show(dir.path()), ShowRequest::shown);
  EXPECT_TRUE(eventually([&] { return shown == 1; }));

  first.reset();
  EXPECT_EQ(ask_running_instance_to_show(dir.path()), ShowRequest::no_holder);
  EXPECT_TRUE(claim_instance(dir.path()));
}

TEST(SingleInstance, AWaitingClaimTakesOverWhenTheHolderEnds) {
  testing::TempDir dir;
  auto first = claim_instance(dir.path());
  ASSERT_TRUE(first);
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    first.reset();
  });
  EXPECT_TRUE(claim_instance(dir.path(), 5s));
  release.join();
}

}  // namespace
}  // namespace corvane::platform
