// The movement coalescer against steady strokes on a simulated clock: for
// each finger speed (px per move event) and event gap, straight and
// reversing, what the phone sent, what the pointer moved in all, how far
// the pointer ever ran ahead of the finger, how far it trailed right after
// the last event, its largest single step (the stroke's end included) and
// its steps against the finger. Runs in no time: no receiver, no network.
//
//   pointer_sweep_bench [gap_ms=16]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/support/stroke_sweep.hpp"

int main(int argc, char** argv) {
  const std::chrono::milliseconds gap{argc > 1 ? std::atoi(argv[1]) : 16};
  std::printf("%-9s %6s %9s %9s %9s %9s %6s %5s\n", "stroke", "speed", "sent", "injected", "ahead",
              "behind", "step", "back");
  for (bool reversing : {false, true}) {
    for (double speed : {0.1, 0.34, 0.5, 0.8, 1.0, 2.5, 7.0, 20.0, 50.0}) {
      auto f = corvane::testing::play_stroke(speed, gap, reversing);
      auto z = [](double v) { return std::abs(v) < 0.005 ? 0.0 : v; };  // no "-0.00"
      std::printf("%-9s %6.2f %9.2f %9.0f %9.2f %9.2f %6d %5d\n",
                  reversing ? "reversing" : "straight", speed, z(f.sent_x), z(f.injected_x),
                  z(f.most_ahead), z(f.behind_last), f.worst_step, f.back_steps);
    }
  }
  std::printf("(x axis; strokes of 1 s, one move every %lld ms, ticks every 8 ms)\n",
              static_cast<long long>(gap.count()));
  return 0;
}
