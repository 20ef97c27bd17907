#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "receiver/input/monitors.hpp"
#include "receiver/server/routes/ws/monitor_constraint.hpp"
#include "receiver/server/routes/ws/movement_coalescer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/null_driver.hpp"

namespace corvane::input {
namespace {

using platform::DisplayMonitor;
using platform::Point;
using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

DisplayMonitor display(std::string name, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h, bool primary = false) {
  DisplayMonitor m;
  m.rect = Rect{x, y, x + w, y + h};
  m.work = Rect{x, y, x + w, y + h - 40};
  m.primary = primary;
  m.device_name = std::move(name);
  return m;
}

// A desktop whose pointer goes where it is put. `acceleration` scales the
// relative moves the driver below injects, as Windows pointer acceleration
// carries a fast move further than its delta.
class FakeDesktop final : public MonitorPlatform {
 public:
  std::vector<platform::DisplayMonitor> enumerate_monitors() override { return monitors; }
  std::optional<Point> get_cursor_pos() override {
    ++cursor_reads;
    return pointer;
  }
  void set_cursor_pos(std::int32_t x, std::int32_t y) override {
    placed.push_back(Point{x, y});
    pointer = Point{x, y};
  }
  void move_relative(double dx, double dy) {
    pointer.x += static_cast<std::int32_t>(dx * acceleration);
    pointer.y += static_cast<std::int32_t>(dy * acceleration);
  }

  std::vector<DisplayMonitor> monitors;
  Point pointer;
  double acceleration = 1.0;
  int cursor_reads = 0;
  std::vector<Point> placed;
};

class PointerDriver final : public corvane::testing::NullDriver {
 public:
  explicit PointerDriver(FakeDesktop& desktop) : _desktop(desktop) {}
  void move(double dx, double dy) override {
    moves.emplace_back(dx, dy);
    _desktop.move_relative(dx, dy);
  }

  std::vector<std::pair<double, double>> moves;

 private:
  FakeDesktop& _desktop;
};

// "level|message" lines of the monitors logger.
// The monitor manager's records at INFO and above.
class LogCapture : public testing::LogCapture {
 public:
  LogCapture() : testing::LogCapture("receiver.input.monitors", spdlog::level::info) {}
};

class MonitorsTest : public ::testing::Test {
 protected:
  // Builds the manager on `layout`, given in system order.
  MonitorManager& manager(std::vector<DisplayMonitor> layout, Point pointer = {}) {
    _desktop->monitors = std::move(layout);
    _desktop->pointer = pointer;
    _manager = std::make_unique<MonitorManager>(_desktop);
    return *_manager;
  }

  // Side by side: 0..800 and 800..1600, both 600 high.
  MonitorManager& two_side_by_side(Point pointer) {
    return manager({display("A", 0, 0, 800, 600, true), display("B", 800, 0, 800, 600)}, pointer);
  }

  // The three-monitor fixture, reported out of order: (800, 0), (0, 0), (0, -600).
  MonitorManager& three_monitors(Point pointer = {}) {
    return manager(
        {display("\\\\.\\DISPLAY1", 800, 0, 800, 600, true),
         display("\\\\.\\DISPLAY2", 0, 0, 800, 600), display("\\\\.\\DISPLAY3", 0, -600, 800, 600)},
        pointer);
  }

  std::shared_ptr<FakeDesktop> _desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<MonitorManager> _manager;
};

std::vector<std::pair<std::int32_t, std::int32_t>> origins(const MonitorManager& m) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (const auto& info : m.monitors()) out.emplace_back(info.x, info.y);
  return out;
}

TEST_F(MonitorsTest, RefreshSortsByXThenYRenumbersAndLogs) {
  LogCapture log;
  MonitorManager& m = three_monitors();
  EXPECT_THAT(origins(m), ElementsAre(std::pair(0, -600), std::pair(0, 0), std::pair(800, 0)));
  for (int i = 0; i < m.count(); ++i) EXPECT_EQ(m.monitors()[i].index, i);
  const MonitorInfo& primary = m.monitors()[2];
  EXPECT_EQ(Json(primary).dump(),
            R"({"index":2,"name":"\\\\.\\DISPLAY1","x":800,"y":0,"width":800,"height":600,)"
            R"("is_primary":true})");
  EXPECT_EQ(primary.work_height, 560);
  EXPECT_EQ(Json(m.monitors()).size(), 3u);
  EXPECT_THAT(log.lines(),
              ElementsAre("info|Detected 3 monitor(s): [(\\\\\\\\.\\\\DISPLAY3, 800x600, False), "
                          "(\\\\\\\\.\\\\DISPLAY2, 800x600, False), "
                          "(\\\\\\\\.\\\\DISPLAY1, 800x600, True)]"));
}

TEST_F(MonitorsTest, EqualOriginsKeepTheReportedOrder) {
  MonitorManager& m = manager({display("second", 0, 0, 800, 600), display("first", 0, 0, 1024, 768),
                               display("left", -800, 0, 800, 600)});
  ASSERT_EQ(m.count(), 3);
  EXPECT_EQ(m.monitors()[0].name, "left");
  EXPECT_EQ(m.monitors()[1].name, "second");
  EXPECT_EQ(m.monitors()[2].name, "first");
}

TEST(MonitorInfoTest, CentreRoundsDownAndRightBottomAreExclusive) {
  MonitorInfo m;
  m.x = 0;
  m.y = -600;
  m.width = 799;
  m.height = 599;
  EXPECT_EQ(m.center(), (Point{399, -301}));
  EXPECT_TRUE(m.contains(0, -600));
  EXPECT_TRUE(m.contains(798, -2));
  EXPECT_FALSE(m.contains(799, -300));
  EXPECT_FALSE(m.contains(10, -1));
  EXPECT_FALSE(m.contains(-1, -300));
}

TEST_F(MonitorsTest, CursorMonitorAtARightEdgeIsTheNeighbour) {
  MonitorManager& m = three_monitors(Point{800, 10});
  ASSERT_NE(m.get_cursor_monitor(), nullptr);
  EXPECT_EQ(m.get_cursor_monitor()->index, 2);
  _desktop->pointer = Point{799, -1};
  EXPECT_EQ(m.get_cursor_monitor()->index, 0);
  _desktop->pointer = Point{1000, -100};  // a gap: the first monitor
  EXPECT_EQ(m.get_cursor_monitor()->index, 0);
}

TEST_F(MonitorsTest, SettersKeepTheirRangesAndLog) {
  MonitorManager& m = three_monitors();
  LogCapture log;
  m.set_active_index(2);
  m.set_active_index(3);
  m.set_active_index(-2);
  EXPECT_EQ(m.active_index(), 2);
  m.set_active_index(-1);
  EXPECT_EQ(m.active_index(), -1);
  m.set_edge_resistance(150);
  EXPECT_EQ(m.edge_resistance(), 100);
  m.set_edge_resistance(-5);
  EXPECT_EQ(m.edge_resistance(), 0);
  m.set_lock_to_monitor(true);
  m.set_lock_to_monitor(false);
  EXPECT_THAT(log.lines(),
              ElementsAre("info|Active monitor set to 2",
                          "warning|Invalid monitor index 3 (have 3 monitors)",
                          "warning|Invalid monitor index -2 (have 3 monitors)",
                          "info|Active monitor set to -1", "info|Edge resistance: 100 px",
                          "info|Edge resistance: 0 px", "info|Lock to monitor: True",
                          "info|Lock to monitor: False"));
}

TEST_F(MonitorsTest, WarpCentresThePointerAndSetsTheActiveMonitor) {
  MonitorManager& m = three_monitors();
  LogCapture log;
  EXPECT_TRUE(m.warp_to_monitor(0));
  EXPECT_THAT(_desktop->placed, ElementsAre(Point{400, -300}));
  EXPECT_EQ(m.active_index(), 0);
  EXPECT_FALSE(m.warp_to_monitor(3));
  EXPECT_FALSE(m.warp_to_monitor(-1));
  EXPECT_EQ(_desktop->placed.size(), 1u);
  EXPECT_EQ(m.active_index(), 0);
  EXPECT_THAT(log.lines(), ElementsAre("info|Warped cursor to monitor 0 center (400, -300)"));
}

struct CycleCase {
  const char* name;
  int start;  // monitor under the pointer
  std::int64_t direction;
  int expected;
};

class CycleTest : public MonitorsTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleTest, StepsFromTheMonitorUnderThePointer) {
  const CycleCase& c = GetParam();
  MonitorManager& m = three_monitors();
  m.set_active_index(1);  // not the starting point
  _desktop->pointer = m.monitors()[c.start].center();
  EXPECT_EQ(m.cycle_monitor(c.direction), c.expected);
  EXPECT_EQ(m.active_index(), c.expected);
  EXPECT_EQ(_desktop->pointer, m.monitors()[c.expected].center());
}

INSTANTIATE_TEST_SUITE_P(
    Directions, CycleTest,
    ::testing::Values(CycleCase{"Forward", 0, 1, 1}, CycleCase{"ForwardWraps", 2, 1, 0},
                      CycleCase{"BackwardWraps", 0, -1, 2}, CycleCase{"FiveStepsByTwo", 0, 5, 2},
                      CycleCase{"Zero", 2, 0, 2},
                      // -2^63 is 1 modulo 3, 2^63 - 1 is 1 too.
                      CycleCase{"MinimumInt64", 1, std::numeric_limits<std::int64_t>::min(), 2},
                      CycleCase{"MaximumInt64", 0, std::numeric_limits<std::int64_t>::max(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorsTest, OneMonitorCyclesToItself) {
  MonitorManager& m = manager({display("only", 0, 0, 1920, 1080, true)}, Point{5, 5});
  EXPECT_EQ(m.cycle_monitor(1), 0);
  EXPECT_EQ(_desktop->pointer, (Point{960, 540}));
  EXPECT_FALSE(m.warp_to_monitor(1));
}

TEST_F(MonitorsTest, NoMonitorsAtAll) {
  MonitorManager& m = manager({}, Point{50, 50});
  EXPECT_EQ(m.get_cursor_monitor(), nullptr);
  EXPECT_EQ(m.cycle_monitor(1), -1);
  EXPECT_FALSE(m.warp_to_monitor(0));
  EXPECT_THAT(_desktop->placed, IsEmpty());
  m.set_lock_to_monitor(true);
  m.set_active_index(0);  // refused
  EXPECT_EQ(m.constrained_move(7.9, -3.2), (PointerDelta{7, -3}));
  m.set_edge_resistance(50);
  EXPECT_EQ(m.constrained_move(7, 0), (PointerDelta{7, 0}));
  EXPECT_EQ(Json(m.monitors()), Json::array());
}

TEST_F(MonitorsTest, ClampKeepsThePointOnTheMonitor) {
  MonitorInfo m;
  m.x = -800;
  m.y = 0;
  m.width = 800;
  m.height = 600;
  EXPECT_EQ(MonitorManager::clamp_to_monitor(5, 700, m), (ScreenPoint{-1, 599}));
  EXPECT_EQ(MonitorManager::clamp_to_monitor(-2000, -5, m), (ScreenPoint{-800, 0}));
  EXPECT_EQ(MonitorManager::clamp_to_monitor(-400, 300, m), (ScreenPoint{-400, 300}));
}

struct ResistanceCase {
  const char* name;
  Point pointer;
  std::int32_t dx;
  std::int32_t dy;
  PointerDelta expected;
};

class EdgeResistanceTest : public MonitorsTest,
                           public ::testing::WithParamInterface<ResistanceCase> {};

// Resistance 40 on 0..800 | 800..1600, and a third monitor below a gap.
TEST_P(EdgeResistanceTest, HoldsSlowStepsAtTheBorder) {
  const ResistanceCase& c = GetParam();
  MonitorManager& m = manager({display("A", 0, 0, 800, 600, true), display("B", 800, 0, 800, 600),
                               display("C", 0, 1000, 800, 600)},
                              c.pointer);
  m.set_edge_resistance(40);
  EXPECT_EQ(m.constrained_move(c.dx, c.dy), c.expected);
  ScreenPoint direct =
      m.apply_edge_resistance(c.pointer.x, c.pointer.y, c.pointer.x + c.dx, c.pointer.y + c.dy);
  EXPECT_EQ(direct, (ScreenPoint{c.pointer.x + c.expected.dx, c.pointer.y + c.expected.dy}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EdgeResistanceTest,
    ::testing::Values(ResistanceCase{"SlowStepStopsAtLastColumn", {790, 300}, 30, 0, {9, 0}},
                      ResistanceCase{
                          "StepOfExactlyTheResistanceCrosses", {790, 300}, 40, 0, {40, 0}},
                      ResistanceCase{"LongerAxisDecides", {790, 300}, 30, 45, {30, 45}},
                      ResistanceCase{"SlowStepBackToTheLeft", {805, 300}, -20, 3, {-5, 3}},
                      ResistanceCase{"SameMonitorPasses", {100, 100}, 5, 5, {5, 5}},
                      ResistanceCase{"TargetInAGapPasses", {400, 590}, 0, 30, {0, 30}},
                      ResistanceCase{"PointerOffEveryMonitorPasses", {400, 800}, 0, 30, {0, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

// 640x480 at x 0, then the active monitor at x 640.
class LockTest : public MonitorsTest {
 protected:
  MonitorManager& layout(Point pointer) {
    return manager({display("A", 0, 0, 640, 480, true), display("B", 640, 0, 1024, 768)}, pointer);
  }
};

TEST_F(LockTest, PullsAnOutsidePointerOntoTheActiveMonitor) {
  MonitorManager& m = layout(Point{100, 100});
  m.set_lock_to_monitor(true);
  m.set_active_index(1);
  EXPECT_EQ(m.constrained_move(1, 0), (PointerDelta{540, 0}));
}

TEST_F(LockTest, ClampsToTheActiveMonitorAndOutranksResistance) {
  MonitorManager& m = layout(Point{700, 100});
  m.set_lock_to_monitor(true);
  m.set_active_index(1);
  m.set_edge_resistance(100);
  EXPECT_EQ(m.constrained_move(-200, 1000), (PointerDelta{-60, 667}));
  EXPECT_EQ(m.constrained_move(10.9, -10.9), (PointerDelta{10, -10}));
}

TEST_F(LockTest, WithoutAValidActiveIndexResistanceApplies) {
  MonitorManager& m = layout(Point{630, 100});
  m.set_lock_to_monitor(true);
  m.set_edge_resistance(40);
  EXPECT_EQ(m.active_index(), -1);
  EXPECT_EQ(m.constrained_move(20, 0), (PointerDelta{9, 0}));
  m.set_edge_resistance(0);
  EXPECT_EQ(m.constrained_move(20, 0), (PointerDelta{20, 0}));
}

TEST_F(MonitorsTest, ActiveIndexLeftDanglingByARefreshIsIgnored) {
  MonitorManager& m = three_monitors(Point{1500, 100});
  m.set_active_index(2);
  m.set_lock_to_monitor(true);
  _desktop->monitors.pop_back();
  m.refresh();
  EXPECT_EQ(m.count(), 2);
  EXPECT_EQ(m.active_index(), 2);
  EXPECT_EQ(m.constrained_move(500, 0), (PointerDelta{500, 0}));
  m.set_active_index(2);
  EXPECT_EQ(m.active_index(), 2);  // refused, still dangling
  m.set_active_index(0);
  EXPECT_EQ(m.constrained_move(10, 0), (PointerDelta{-701, 0}));
}

// The constraint stage of the coalescer, with a desktop whose pointer
// acceleration doubles every relative move.
class ConstraintStageTest : public MonitorsTest {
 protected:
  void SetUp() override { _desktop->acceleration = 2.0; }

  // One tick that smooths `dx` from rest: 0.6 of it is rounded and injected.
  void tick(double dx, double dy = 0) {
    _coalescer.add(dx, dy);
    _coalescer.flush();
  }

  boost::asio::io_context _loop;
  PointerDriver _driver{*_desktop};
  server::ws::MovementCoalescer _coalescer{_loop, _driver};
};

TEST_F(ConstraintStageTest, OffItNeitherReadsNorMovesThePointer) {
  MonitorManager& m = two_side_by_side(Point{790, 300});
  _coalescer.set_constraint(server::ws::monitor_constraint(m, _driver));
  _desktop->cursor_reads = 0;
  tick(10);
  EXPECT_THAT(_driver.moves, ElementsAre(std::pair(6.0, 0.0)));
  EXPECT_EQ(_desktop->cursor_reads, 0);
  EXPECT_THAT(_desktop->placed, IsEmpty());
}

TEST_F(ConstraintStageTest, LockPutsAnAcceleratedPointerBack) {
  MonitorManager& m = two_side_by_side(Point{790, 300});
  m.set_lock_to_monitor(true);
  m.set_active_index(0);
  _coalescer.set_constraint(server::ws::monitor_constraint(m, _driver));
  tick(10);  // 6 allowed, to x 796; acceleration carries it to 802
  EXPECT_THAT(_driver.moves, ElementsAre(std::pair(6.0, 0.0)));
  EXPECT_THAT(_desktop->placed, ElementsAre(Point{796, 300}));
  tick(10);  // clamped to 799: 3 allowed, accelerated to 802 again
  EXPECT_THAT(_desktop->placed, ElementsAre(Point{796, 300}, Point{799, 300}));
  EXPECT_EQ(_desktop->pointer, (Point{799, 300}));
}

TEST_F(ConstraintStageTest, ResistancePutsBackASlowStepThatAccelerationCarriedAcross) {
  MonitorManager& m = two_side_by_side(Point{795, 300});
  m.set_edge_resistance(40);
  _coalescer.set_constraint(server::ws::monitor_constraint(m, _driver));
  tick(5);  // 3 on the same monitor, accelerated across the border to 801
  EXPECT_THAT(_driver.moves, ElementsAre(std::pair(3.0, 0.0)));
  EXPECT_THAT(_desktop->placed, ElementsAre(Point{798, 300}));
}

TEST_F(ConstraintStageTest, AFastStepMayCross) {
  MonitorManager& m = two_side_by_side(Point{790, 300});
  m.set_edge_resistance(40);
  _coalescer.set_constraint(server::ws::monitor_constraint(m, _driver));
  tick(100);  // 60 pixels: at least the resistance
  EXPECT_THAT(_driver.moves, ElementsAre(std::pair(60.0, 0.0)));
  EXPECT_THAT(_desktop->placed, IsEmpty());
  EXPECT_EQ(_desktop->pointer, (Point{910, 300}));
}

TEST_F(ConstraintStageTest, NoCorrectionWhileThePointerStaysOnItsMonitor) {
  _desktop->acceleration = 1.0;
  MonitorManager& m = two_side_by_side(Point{790, 300});
  m.set_lock_to_monitor(true);
  m.set_active_index(0);
  _coalescer.set_constraint(server::ws::monitor_constraint(m, _driver));
  for (int i = 0; i < 5; ++i) tick(10);
  EXPECT_THAT(_desktop->placed, IsEmpty());
  EXPECT_EQ(_desktop->pointer, (Point{799, 300}));
  // At the border a further push is clamped to nothing and injects nothing.
  std::size_t injected = _driver.moves.size();
  tick(10);
  EXPECT_EQ(_driver.moves.size(), injected);
}

}  // namespace
}  // namespace corvane::input
