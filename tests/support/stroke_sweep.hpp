#pragma once
// A finger stroke played through a MovementCoalescer on a simulated clock:
// one `move` of (speed, -speed / 3) every `gap`, ticks every
// COALESCE_INTERVAL, then the ticks that end the stroke. A reversing stroke
// goes back the same way after half its events. What the pointer did is
// measured against what the phone sent, along the x axis, in the direction
// of the finger's latest move.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "receiver/server/routes/ws/movement_coalescer.hpp"
#include "tests/support/null_driver.hpp"

namespace corvane::testing {

struct StrokeFigures {
  double sent_x = 0;       // the stroke's total, x
  double sent_y = 0;       // and y
  double injected_x = 0;   // what the pointer moved in all, x
  double injected_y = 0;   // and y
  double most_ahead = 0;   // the pointer beyond the finger, at any moment;
                           // after a turn, beyond what the turn itself left
                           // (the lag of the way out is ahead of a finger
                           // that came back)
  double behind_last = 0;  // the pointer short of the finger after the tick
                           // that took the last event
  double lag_bound = 0;    // the smoothing's own lag for this stroke:
                           // (1 - factor) / factor of its largest tick
  int worst_step = 0;      // the largest single step, the stroke's end included
  int back_steps = 0;      // steps against the finger's latest move
};

class MoveRecorder : public NullDriver {
 public:
  void move(double dx, double dy) override { moves.push_back({dx, dy}); }
  std::vector<std::pair<double, double>> moves;
};

inline StrokeFigures play_stroke(double speed, std::chrono::milliseconds gap, bool reversing,
                                 std::chrono::milliseconds duration = std::chrono::seconds(1)) {
  using std::chrono::microseconds;
  namespace ws = corvane::server::ws;
  boost::asio::io_context loop;
  MoveRecorder driver;
  ws::MovementCoalescer coalescer(loop, driver);

  const int events = std::max<int>(2, static_cast<int>(duration / gap));
  const microseconds tick = ws::COALESCE_INTERVAL;
  StrokeFigures f;
  double position = 0;  // pointer, x
  double direction = 1;
  double turn_allowance = 0;
  double tick_sum = 0;
  double largest_tick = 0;
  std::size_t seen = 0;
  auto take_moves = [&] {
    for (; seen < driver.moves.size(); ++seen) {
      auto [dx, dy] = driver.moves[seen];
      position += dx;
      f.injected_x += dx;
      f.injected_y += dy;
      f.worst_step = std::max(f.worst_step, static_cast<int>(std::max(std::abs(dx), std::abs(dy))));
      if (dx * direction < 0) ++f.back_steps;
    }
    f.most_ahead = std::max(f.most_ahead, (position - f.sent_x) * direction - turn_allowance);
  };

  int sent = 0;
  // Events land 1 us after their nominal time, so none shares an instant
  // with a tick.
  for (microseconds now{0}; sent < events; now += tick) {
    while (sent < events && microseconds(1) + gap * sent <= now) {
      const double heading = (reversing && sent >= events / 2) ? -1 : 1;
      if (heading != direction) {
        direction = heading;
        turn_allowance = std::max(0.0, (position - f.sent_x) * direction);
      }
      const double dx = speed * direction;
      coalescer.add(dx, -dx / 3);
      f.sent_x += dx;
      f.sent_y += -dx / 3;
      tick_sum += dx;
      ++sent;
    }
    largest_tick = std::max(largest_tick, std::abs(tick_sum));
    tick_sum = 0;
    coalescer.flush();
    take_moves();
  }
  f.behind_last = (f.sent_x - position) * direction;
  f.lag_bound = (1 - ws::SMOOTHING_FACTOR) / ws::SMOOTHING_FACTOR * largest_tick;
  for (int i = 0; i < ws::STROKE_END_TICKS; ++i) {
    coalescer.flush();
    take_moves();
  }
  return f;
}

}  // namespace corvane::testing
