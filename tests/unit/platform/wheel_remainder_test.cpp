#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/platform/wheel_remainder.hpp"

using corvane::platform::WheelRemainder;

namespace {

struct Case {
  const char* name;
  double step;
  std::vector<double> amounts;
  std::vector<double> steps;  // due after each amount
  double pending;             // what waits at the end
};

TEST(WheelRemainder, WholeStepsGoOutAndTheRestWaitsForTheSameDirection) {
  const std::vector<Case> cases = {
      {"halves make a notch", 120, {60, 60}, {0, 1}, 0},
      {"notches and a rest", 120, {-280}, {-2}, -40},
      {"a turn drops the rest", 120, {-280, 120}, {-2, 1}, 0},
      {"a turn keeps its own part", 120, {100, -130}, {0, -1}, -10},
      {"the rest of a turn waits", 120, {100, -60, -60}, {0, 0, -1}, 0},
      {"zero changes nothing", 120, {-60, 0, -60}, {0, 0, -1}, 0},
      {"units, fractions wait", 1, {0.4, 0.4, 0.4}, {0, 0, 1}, 0.2},
      {"units, a turn drops the fraction", 1, {0.7, -1.5}, {0, -1}, -0.5},
  };
  for (const Case& c : cases) {
    WheelRemainder wheel(c.step);
    std::vector<double> due;
    for (double amount : c.amounts) due.push_back(wheel.add(amount));
    EXPECT_EQ(due, c.steps) << c.name;
    EXPECT_NEAR(wheel.pending(), c.pending, 1e-9) << c.name;
  }
}

}  // namespace
