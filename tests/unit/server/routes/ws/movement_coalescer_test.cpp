#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "receiver/server/routes/ws/movement_coalescer.hpp"
#include "receiver/wire_values.hpp"
#include "tests/support/null_driver.hpp"
#include "tests/support/stroke_sweep.hpp"

using corvane::Json;
using corvane::server::ws::MovementCoalescer;
using corvane::server::ws::PixelDelta;
using Move = std::pair<double, double>;
using Moves = std::vector<Move>;

namespace {

class RecordingDriver : public corvane::testing::NullDriver {
 public:
  void move(double dx, double dy) override {
    if (fail) throw std::runtime_error("injection failed");
    moves.emplace_back(dx, dy);
  }

  Moves moves;
  bool fail = false;
};

class MovementCoalescerTest : public testing::Test {
 protected:
  // Adds one delta, runs one tick and returns every move injected so far.
  Moves flush_after(double dx, double dy) {
    _coalescer.add(dx, dy);
    _coalescer.flush();
    return _driver.moves;
  }

  boost::asio::io_context _loop;
  RecordingDriver _driver;
  MovementCoalescer _coalescer{_loop, _driver};
};

TEST_F(MovementCoalescerTest, SmoothsEachTickAndKeepsTheFraction) {
  for (double dx : {10, 10, 10, -10}) {
    _coalescer.add(dx, 0);
    _coalescer.flush();
  }
  // Smoothed 6, 8.4, 9.36, -2.256: each tick's fraction joins the next.
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}, {8, 0}, {10, 0}, {-2, 0}}));
}

TEST_F(MovementCoalescerTest, StrokeEndDeliversTheRemainderAndResetsTheSmoothing) {
  _coalescer.add(0, 10);
  _coalescer.flush();
  for (int i = 1; i < corvane::server::ws::STROKE_END_TICKS; ++i) _coalescer.flush();
  EXPECT_EQ(_driver.moves, (Moves{{0, 6}}));  // still within the stroke
  _coalescer.flush();                         // the stroke ends: 10 - 6
  for (int i = 0; i < 20; ++i) _coalescer.flush();
  _coalescer.add(0, 10);
  _coalescer.flush();  // a new stroke blends in nothing of the last one
  EXPECT_EQ(_driver.moves, (Moves{{0, 6}, {0, 4}, {0, 6}}));
}

// Per-tick deltas of recorded swipes, one stroke each, then the pause.
TEST_F(MovementCoalescerTest, RecordedStrokesMoveAsFarAsTheyAsked) {
  struct Stroke {
    const char* name;
    std::vector<Move> ticks;
  };
  const std::vector<Stroke> strokes = {
      {"slow",
       {{1.6, 0.3},
        {1.7, 0.2},
        {1.5, 0.4},
        {1.8, 0.1},
        {1.6, 0.3},
        {1.4, 0.2},
        {1.9, 0.3},
        {1.2, 0.1}}},
      {"medium", {{4.8, -1.1}, {7.2, -1.6}, {7.9, -1.8}, {7.4, -1.5}, {6.1, -1.2}, {3.3, -0.7}}},
      {"flick", {{18.5, 2.0}, {41.0, 4.5}, {56.2, 6.1}, {37.9, 4.0}, {9.4, 1.2}}},
      {"reversal", {{-5.0, 0.0}, {-7.5, 0.0}, {-3.0, 0.0}}},
  };
  for (const Stroke& stroke : strokes) {
    Move asked{0, 0};
    std::size_t first = _driver.moves.size();
    for (const Move& tick : stroke.ticks) {
      _coalescer.add(tick.first, tick.second);
      _coalescer.flush();
      asked.first += tick.first;
      asked.second += tick.second;
    }
    for (int i = 0; i < corvane::server::ws::STROKE_END_TICKS; ++i) _coalescer.flush();
    Move moved{0, 0};
    for (std::size_t i = first; i < _driver.moves.size(); ++i) {
      moved.first += _driver.moves[i].first;
      moved.second += _driver.moves[i].second;
      // Never against the finger, not even on the first tick of a stroke
      // that goes back the way the last one came.
      EXPECT_GE(_driver.moves[i].first * asked.first, 0) << stroke.name;
    }
    EXPECT_LE(std::abs(moved.first - asked.first), 1.0) << stroke.name;
    EXPECT_LE(std::abs(moved.second - asked.second), 1.0) << stroke.name;
  }
}

TEST_F(MovementCoalescerTest, RemainderPassesTheConstraintAndWhatItHeldIsNotOwed) {
  std::vector<std::pair<int, int>> seen;
  _coalescer.set_constraint([&](PixelDelta delta) {
    seen.emplace_back(delta.dx, delta.dy);
    return PixelDelta{delta.dx / 2, delta.dy / 2};
  });
  for (int i = 0; i < 3; ++i) {
    _coalescer.add(10, 0);
    _coalescer.flush();
  }
  for (int i = 0; i < corvane::server::ws::STROKE_END_TICKS; ++i) _coalescer.flush();
  // Ticks rounded to 6, 8, 10; the remainder is 30 - 24, not 30 - 12.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{6, 0}, {8, 0}, {10, 0}, {6, 0}}));
  EXPECT_EQ(_driver.moves, (Moves{{3, 0}, {4, 0}, {5, 0}, {3, 0}}));
}

// Slow and fast, steady and reversing strokes at the phone's event rates:
// the pointer is never ahead of the finger by more than a pixel, never
// steps against it, trails it by no more than the smoothing's lag and ends
// where it was sent.
TEST(MovementCoalescerSweep, FollowsTheFingerAtEverySpeed) {
  using namespace std::chrono_literals;
  for (double speed : {0.1, 0.25, 0.34, 0.5, 0.8, 1.0, 1.3, 2.5, 4.0, 7.0, 12.0, 25.0, 50.0}) {
    for (auto gap : {4ms, 7ms, 8ms, 11ms, 16ms, 20ms, 25ms, 33ms}) {
      for (bool reversing : {false, true}) {
        auto f = corvane::testing::play_stroke(speed, gap, reversing);
        std::string where = "speed " + std::to_string(speed) + " gap " +
                            std::to_string(gap.count()) + (reversing ? " reversing" : "");
        EXPECT_LE(f.most_ahead, 1.0) << where;
        EXPECT_EQ(f.back_steps, 0) << where;
        EXPECT_LE(f.behind_last, f.lag_bound + 1.0) << where;
        EXPECT_LE(std::abs(f.injected_x - f.sent_x), 1.0) << where;
        EXPECT_LE(std::abs(f.injected_y - f.sent_y), 1.0) << where;
      }
    }
  }
}

// One move of 0.8 every 16 ms: the pointer goes 0.8 px an event, not 1.
TEST(MovementCoalescerSweep, SlowSteadyMotionKeepsItsPace) {
  using namespace std::chrono_literals;
  auto f = corvane::testing::play_stroke(0.8, 16ms, false, 90 * 16ms);
  EXPECT_NEAR(f.sent_x, 72, 1e-9);
  EXPECT_LE(f.behind_last, 1.5);
  EXPECT_EQ(f.injected_x, 72);
  EXPECT_EQ(f.worst_step, 1);  // no jump at the end
}

TEST_F(MovementCoalescerTest, RoundsTiesToEven) {
  // 0.6 * 25/6 is exactly 2.5, and 0.6 * 5/6 exactly 0.5.
  EXPECT_EQ(flush_after(25.0 / 6, -25.0 / 6), (Moves{{2, -2}}));
  MovementCoalescer fresh(_loop, _driver);
  fresh.add(5.0 / 6, -5.0 / 6);
  fresh.flush();
  EXPECT_EQ(_driver.moves.size(), 1u);
}

TEST_F(MovementCoalescerTest, SequenceRuleDropsStaleMessages) {
  for (int seq : {5, 5, 3, 0, 6}) _coalescer.add(1, 0, seq);
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":2,"last_seq":6})");
  _coalescer.add_batch(Json::parse("[[100, 100]]"), 6);  // batches share the space
  _coalescer.add_batch(Json::parse("[[1, 0]]"), 9);
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":3,"last_seq":9})");
  _coalescer.flush();
  EXPECT_EQ(_driver.moves, (Moves{{2, 0}}));  // 0.6 * 4 accepted pixels
}

TEST_F(MovementCoalescerTest, SequenceValuesFollowTheWireRules) {
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":0,"last_seq":0})");
  for (const char* unsequenced : {"0", "0.0", "false", "null", "\"\"", "[]", "{}"}) {
    _coalescer.add(1, 0, Json::parse(unsequenced));
  }
  _coalescer.add(1, 0, -4);
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":1,"last_seq":0})");
  _coalescer.add(1, 0, true);
  _coalescer.add(1, 0, 1);
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":2,"last_seq":1})");
  _coalescer.add(1, 0, 2.5);
  _coalescer.add(1, 0, Json::parse("18446744073709551615"));
  _coalescer.add(1, 0, Json::parse("9223372036854775807"));
  EXPECT_EQ(_coalescer.stats().dump(), R"({"out_of_order":3,"last_seq":18446744073709551615})");
  for (const char* bad : {"\"7\"", "[1]", "{\"a\":1}"}) {
    EXPECT_THROW(_coalescer.add(100, 0, Json::parse(bad)), corvane::wire::TypeError) << bad;
    EXPECT_THROW(_coalescer.add_batch(Json::parse("[[100, 0]]"), Json::parse(bad)),
                 corvane::wire::TypeError);
  }
  _coalescer.flush();
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}}));  // the 7 unsequenced, true, 2.5 and the big one
}

TEST_F(MovementCoalescerTest, BatchTakesTheFirstTwoEntriesOfEachPair) {
  _coalescer.add_batch(Json::parse("[[1, 2], [3], [4, 5, 6]]"));
  _coalescer.add_batch(Json::array());
  _coalescer.add_batch(Json::parse("[[true, false]]"));
  _coalescer.flush();
  EXPECT_EQ(_driver.moves, (Moves{{4, 4}}));  // 0.6 * (6, 7) = (3.6, 4.2)
}

TEST_F(MovementCoalescerTest, WrongTypesFailAndKeepWhatCameBefore) {
  const char* bad_batches[] = {"3",
                               "true",
                               "null",
                               "\"ab\"",
                               "{\"a\":1}",
                               "[[1, 1], 3]",
                               "[[1, 1], null]",
                               "[[1, 1], \"ab\"]",
                               "[[1, 1], {\"a\":1}]",
                               "[[1, 1], [\"1\", 2]]"};
  for (const char* moves : bad_batches) {
    EXPECT_THROW(_coalescer.add_batch(Json::parse(moves)), corvane::wire::TypeError) << moves;
  }
  for (const Json& bad : {Json("1"), Json(nullptr), Json::array({1}), Json::object()}) {
    EXPECT_THROW(_coalescer.add(bad, 0), corvane::wire::TypeError) << bad.dump();
  }
  // Each batch failing at its second element kept its first pair: 5 x (1, 1).
  // The dx of a failing pair is kept too, here 2 and 1.
  EXPECT_THROW(_coalescer.add_batch(Json::parse("[[2, \"x\"]]")), corvane::wire::TypeError);
  EXPECT_THROW(_coalescer.add(1, "x"), corvane::wire::TypeError);
  _coalescer.flush();
  EXPECT_EQ(_driver.moves, (Moves{{5, 3}}));  // 0.6 * (8, 5)
}

TEST_F(MovementCoalescerTest, ConstraintSeesOnlyNonZeroRoundedMoves) {
  std::vector<std::pair<int, int>> seen;
  _coalescer.set_constraint([&](PixelDelta delta) {
    seen.emplace_back(delta.dx, delta.dy);
    return delta.dx > 5 ? PixelDelta{delta.dx / 2, 0} : PixelDelta{};
  });
  _coalescer.add(0.5, 0);  // rounds to 0: not constrained
  _coalescer.flush();
  _coalescer.add(20, 3);
  _coalescer.flush();
  _coalescer.add(-30, 0);
  _coalescer.flush();
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{12, 2}, {-13, 1}}));
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}}));
}

TEST_F(MovementCoalescerTest, OutOfRangeMovesAreClamped) {
  constexpr double LOW = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(flush_after(1e12, -1e300), (Moves{{HIGH, LOW}}));
}

TEST_F(MovementCoalescerTest, NonFiniteMovementIsDroppedAndTheSessionRecovers) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<Move>> cases = {
      {{INF, 0}},
      {{0, -INF}},
      {{INF, 0}, {-INF, 0}},
      {{1e308, 1}, {1e308, 1}},
  };
  for (const auto& adds : cases) {
    RecordingDriver driver;
    MovementCoalescer coalescer(_loop, driver);
    for (const Move& move : adds) coalescer.add(move.first, move.second);
    coalescer.flush();
    EXPECT_TRUE(driver.moves.empty());
    coalescer.add(10, 10);  // the smoothed values start afresh
    coalescer.flush();
    EXPECT_EQ(driver.moves, (Moves{{6, 6}})) << adds[0].first;
  }
  _coalescer.add(INF, 0);
  EXPECT_NO_THROW(_coalescer.stop());
  EXPECT_TRUE(_driver.moves.empty());
}

TEST_F(MovementCoalescerTest, DriverFailureDoesNotEscapeAFlush) {
  _driver.fail = true;
  _coalescer.add(10, 0);
  EXPECT_NO_THROW(_coalescer.flush());
  _driver.fail = false;
  _coalescer.flush();  // the failed movement is not injected again
  EXPECT_TRUE(_driver.moves.empty());
}

TEST_F(MovementCoalescerTest, StopEndsTheStrokeUnderWay) {
  _coalescer.add(10, 0);
  _coalescer.flush();
  _coalescer.add(10, 0);
  _coalescer.stop();  // 6 injected; 14 of the 20 still owed
  _coalescer.stop();
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}, {14, 0}}));
}

TEST_F(MovementCoalescerTest, StopFlushesOnceAndNoTickFollows) {
  _coalescer.start();
  _coalescer.add(10, 0);
  _coalescer.stop();
  _coalescer.stop();
  EXPECT_EQ(_driver.moves, (Moves{{10, 0}}));  // pending and remainder as one move
  EXPECT_FALSE(_coalescer.running());
  _coalescer.add(10, 0);
  _loop.run_for(std::chrono::seconds(5));  // returns at once when nothing is armed
  EXPECT_TRUE(_loop.stopped());
  EXPECT_EQ(_driver.moves.size(), 1u);
}

TEST_F(MovementCoalescerTest, TimerTicksOnTheLoop) {
  _coalescer.start();
  _coalescer.start();  // already running: no second task
  _coalescer.add(10, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (_driver.moves.empty() && std::chrono::steady_clock::now() < deadline) {
    _loop.run_one_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}}));
  _coalescer.add(10, 0);
  while (_driver.moves.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    _loop.run_one_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}, {8, 0}}));
  _coalescer.stop();
  _loop.restart();
  _loop.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(_loop.stopped());
}

// The ticks run while a stroke is under way and stop once it has ended:
// the loop then has nothing left to do and returns by itself. The next
// delta starts them again.
TEST_F(MovementCoalescerTest, TicksOnlyWhileThereIsMovement) {
  _coalescer.start();
  EXPECT_FALSE(_coalescer.ticking());
  _loop.run_for(std::chrono::seconds(2));
  EXPECT_TRUE(_loop.stopped()) << "a started coalescer without movement keeps the loop awake";
  for (int stroke = 0; stroke < 2; ++stroke) {
    _loop.restart();
    _coalescer.add(10, 0);
    EXPECT_TRUE(_coalescer.ticking());
    _loop.run_for(std::chrono::seconds(2));
    EXPECT_TRUE(_loop.stopped()) << "stroke " << stroke << ": the ticks went on after its end";
    EXPECT_FALSE(_coalescer.ticking());
  }
  // Each stroke: 6 at its first tick, the remaining 4 at its end.
  EXPECT_EQ(_driver.moves, (Moves{{6, 0}, {4, 0}, {6, 0}, {4, 0}}));
  EXPECT_TRUE(_coalescer.running());
}

TEST(MovementCoalescer, DestroyedWhileTickingLeavesTheLoopClean) {
  boost::asio::io_context loop;
  RecordingDriver driver;
  {
    MovementCoalescer coalescer(loop, driver);
    coalescer.start();
    coalescer.add(10, 0);
  }
  loop.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(loop.stopped());
  EXPECT_TRUE(driver.moves.empty());
}

}  // namespace
