#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "receiver/log_sink.hpp"

namespace corvane::log {
namespace {

using namespace std::chrono_literals;

// What the writer thread wrote; its first batch can be held at a gate to
// play a reader of standard error that does not keep up.
struct Output {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  bool hold_first = false;
  bool in_first = false;
  bool released = false;
  int batches = 0;

  AsyncSink::Writer writer() {
    return [this](std::string_view batch) {
      std::unique_lock lock(mutex);
      if (hold_first && batches == 0) {
        in_first = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      }
      ++batches;
      text.append(batch);
      changed.notify_all();
    };
  }
  void wait_held() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return in_first; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

std::shared_ptr<spdlog::logger> logger_on(std::shared_ptr<AsyncSink> sink) {
  auto logger = std::make_shared<spdlog::logger>("receiver.test", std::move(sink));
  logger->set_pattern("%l %n %v");
  logger->set_level(spdlog::level::debug);
  return logger;
}

TEST(AsyncSink, WritesLinesInOrderWithoutAFlush) {
  Output out;
  auto sink = std::make_shared<AsyncSink>(out.writer());
  auto logger = logger_on(sink);
  for (int i = 0; i < 100; ++i) logger->info("line {}", i);
  ASSERT_TRUE(sink->drain(5s));
  auto lines = out.lines();
  ASSERT_EQ(lines.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[i], "info receiver.test line " + std::to_string(i));
}

TEST(AsyncSink, FullQueueDropsInfoFirstKeepsWarningsInTheReserveAndReportsTheCount) {
  Output out;
  out.hold_first = true;
  auto sink = std::make_shared<AsyncSink>(out.writer(), 4, 2);
  auto logger = logger_on(sink);
  logger->info("first");
  out.wait_held();  // the writer is stuck on its output with "first"
  for (int i = 1; i <= 6; ++i) logger->info("info {}", i);  // 4 fit, 2 dropped
  for (int i = 1; i <= 3; ++i) logger->warn("warn {}", i);  // 2 in the reserve, 1 dropped
  logger->info("info 7");                                   // dropped
  out.release();
  ASSERT_TRUE(sink->drain(5s));
  EXPECT_THAT(out.lines(),
              testing::ElementsAre("info receiver.test first", "info receiver.test info 1",
                                   "info receiver.test info 2", "info receiver.test info 3",
                                   "info receiver.test info 4", "warning receiver.test warn 1",
                                   "warning receiver.test warn 2",
                                   "warning receiver.log 4 log lines dropped"));
  // Caught up: later lines are kept again, and the count started afresh.
  logger->info("after");
  ASSERT_TRUE(sink->drain(5s));
  EXPECT_EQ(out.lines().back(), "info receiver.test after");
}

TEST(AsyncSink, DestroyingTheSinkWritesWhatIsQueued) {
  Output out;
  {
    auto logger = logger_on(std::make_shared<AsyncSink>(out.writer()));
    for (int i = 0; i < 50; ++i) logger->warn("bye {}", i);
  }
  auto lines = out.lines();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.back(), "warning receiver.test bye 49");
}

TEST(AsyncSink, AnOutputThatNeverDrainsDelaysShutdownOnlyUpToTheTimeout) {
  auto out = std::make_shared<Output>();
  out->hold_first = true;
  auto start = std::chrono::steady_clock::now();
  {
    // The writer keeps `out` alive: it is left behind, blocked.
    auto writer = [out, w = out->writer()](std::string_view b) { w(b); };
    auto logger = logger_on(std::make_shared<AsyncSink>(writer));
    logger->error("stuck");
    out->wait_held();
  }
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, LOG_DRAIN_TIMEOUT + 2s);
  out->release();
}

}  // namespace
}  // namespace corvane::log
