#include <gtest/gtest.h>

#include <chrono>

#include "receiver/server/routes/ws/telemetry.hpp"

using corvane::Json;
using corvane::server::ws::Telemetry;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
  std::chrono::steady_clock::time_point now{5h};
  Telemetry::Clock clock() {
    return [this] { return now; };
  }
};

TEST(Telemetry, SummaryHasTheFiveFieldsInOrder) {
  FakeClock time;
  Telemetry telemetry(time.clock());
  for (int i = 0; i < 7; ++i) telemetry.record_msg();
  for (int i = 0; i < 3; ++i) telemetry.record_move();
  time.now += 20s;
  EXPECT_EQ(
      telemetry.summary().dump(),
      R"({"duration_s":20.0,"total_messages":7,"total_moves":3,"msg_per_sec":0.3,"move_per_sec":0.1})");
}

TEST(Telemetry, RatesRoundToOneDecimalOfTheExactValue) {
  const struct {
    std::chrono::microseconds elapsed;
    int messages;
    double duration_s, msg_per_sec;
  } cases[] = {
      {20s, 7, 20.0, 0.3},   // 0.35 is stored below the tie
      {20s, 9, 20.0, 0.5},   // 0.45 is stored above it
      {8s, 2, 8.0, 0.2},     // exact tie 0.25 goes to the even tenth
      {0s, 1, 0.0, 1000.0},  // the duration is at least 1 ms
      {49ms, 1, 0.0, 20.4},  // the rate divides by the unrounded duration
      {1250ms, 0, 1.2, 0.0},
  };
  for (const auto& c : cases) {
    FakeClock time;
    Telemetry telemetry(time.clock());
    for (int i = 0; i < c.messages; ++i) telemetry.record_msg();
    time.now += c.elapsed;
    const Json summary = telemetry.summary();
    EXPECT_EQ(summary["duration_s"], c.duration_s) << c.elapsed.count();
    EXPECT_EQ(summary["msg_per_sec"], c.msg_per_sec) << c.elapsed.count();
  }
}

}  // namespace
