// The bandwidth budget: quality first, then the frame rate; back up to the
// stream's own quality when there is room; the still picture sharpened once.
#include "receiver/desktop/bitrate_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace corvane::desktop {
namespace {

using Clock = BitrateBudget::Clock;
using namespace std::chrono_literals;

// A frame's size as the quality's function, as JPEG sizes roughly grow.
using Encoder = std::function<double(int quality)>;

struct SimulatedRun {
  double bits_per_s = 0;  // over the last half of the run
  double fps = 0;         // likewise
  int min_quality = 100, max_quality = 0, last_quality = 0;
};

// Frames for `seconds` at `fps`, paced as the capture loop paces them.
SimulatedRun simulate(BitrateBudget& budget, int fps, const Encoder& encoder, double seconds = 10) {
  SimulatedRun run;
  Clock::time_point t{};
  const Clock::time_point half =
      t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 2));
  const Clock::time_point end = half + (half - t);
  double bytes = 0;
  int frames = 0;
  while (t < end) {
    int q = budget.quality();
    auto size = static_cast<std::size_t>(encoder(q));
    budget.record(size, t);
    if (t >= half) {
      bytes += static_cast<double>(size);
      ++frames;
      run.min_quality = std::min(run.min_quality, q);
      run.max_quality = std::max(run.max_quality, q);
    }
    run.last_quality = q;
    Clock::time_point next = t + std::chrono::nanoseconds(1'000'000'000 / fps);
    if (auto paid = budget.not_before())
      next = std::max(next, std::min(*paid, t + MAX_BUDGET_WAIT));
    t = next;
  }
  const double span = std::chrono::duration<double>(end - half).count();
  run.bits_per_s = bytes * 8 / span;
  run.fps = frames / span;
  return run;
}

// Text at 1080 x 1920 costs about 100 KB a frame at quality 85.
double text_screen(int q) { return 1200.0 * q; }

struct BudgetCase {
  const char* name;
  int fps;
  int kbps;
  double scale;  // of text_screen
};

class BitrateBudgetRuns : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BitrateBudgetRuns, StaysUnderTheBudgetLoweringQualityBeforeTheRate) {
  const BudgetCase& c = GetParam();
  BitrateBudget budget(c.kbps, 85, c.fps);
  SimulatedRun run = simulate(budget, c.fps, [&](int q) { return text_screen(q) * c.scale; });
  const double budget_bps = c.kbps * 1000.0;
  EXPECT_LE(run.bits_per_s, budget_bps * 1.05) << run.bits_per_s;
  const double at_floor = text_screen(MIN_BUDGET_QUALITY) * c.scale * 8 * c.fps;
  if (at_floor <= budget_bps) {
    // The lowest quality fits: the rate holds and the quality is the one
    // that fits, near the budget rather than far below it.
    EXPECT_NEAR(run.fps, c.fps, 0.5);
    EXPECT_GT(run.min_quality, MIN_BUDGET_QUALITY - 1);
    if (text_screen(85) * c.scale * 8 * c.fps > budget_bps) {
      EXPECT_GE(run.bits_per_s, budget_bps * 0.6) << "room left unused";
    } else {
      EXPECT_EQ(run.min_quality, 85) << "no need to lower it";
    }
  } else {
    // Even the lowest quality is too much: only then the rate falls.
    EXPECT_EQ(run.max_quality, MIN_BUDGET_QUALITY);
    EXPECT_LT(run.fps, c.fps);
    EXPECT_GE(run.bits_per_s, budget_bps * 0.8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BitrateBudgetRuns,
    ::testing::Values(BudgetCase{"Text15", 15, 8000, 1.0}, BudgetCase{"Text30", 30, 8000, 1.0},
                      BudgetCase{"Text60", 60, 8000, 1.0}, BudgetCase{"Light60", 60, 8000, 0.05},
                      BudgetCase{"TightBudget60", 60, 1000, 1.0},
                      BudgetCase{"HeavyEverywhere30", 30, 2000, 4.0}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST(BitrateBudget, QualityComesBackWhenTheScreenGetsLighter) {
  BitrateBudget budget(8000, 85, 60);
  SimulatedRun heavy = simulate(budget, 60, text_screen);
  ASSERT_LT(heavy.last_quality, 60);
  SimulatedRun light = simulate(budget, 60, [](int q) { return text_screen(q) * 0.05; });
  EXPECT_EQ(light.last_quality, 85);
  EXPECT_LE(light.max_quality, 85) << "never above the stream's own";
}

TEST(BitrateBudget, WithoutABudgetEveryFrameHasTheStreamsQuality) {
  BitrateBudget budget(0, 70, 60);
  SimulatedRun run = simulate(budget, 60, [](int q) { return text_screen(q) * 10; });
  EXPECT_EQ(run.min_quality, 70);
  EXPECT_NEAR(run.fps, 60, 0.5);
  EXPECT_FALSE(budget.not_before());
}

TEST(BitrateBudget, AStillPictureIsSharpenedOnceAfterAQuietSpell) {
  BitrateBudget budget(8000, 85, 60);
  Clock::time_point t{};
  // A burst of large frames, within what the budget lets run ahead.
  for (int i = 0; i < 5; ++i, t += 16ms) budget.record(60'000, t);
  ASSERT_LT(budget.quality(), 85);
  EXPECT_FALSE(budget.refine_due(t + 100ms)) << "not yet quiet for long";
  EXPECT_TRUE(budget.refine_due(t + 600ms));
  EXPECT_LT(budget.quality(), 85) << "the next changed frame is still held down";
  budget.record(100'000, t + 600ms, /*repeat=*/true);
  EXPECT_FALSE(budget.refine_due(t + 2s)) << "once per quiet spell";
  budget.record(20'000, t + 3s);  // the screen changed
  EXPECT_TRUE(budget.refine_due(t + 4s));
}

}  // namespace
}  // namespace corvane::desktop
