#pragma once
// Adds up the pointer deltas of a control session and injects one smoothed,
// whole-pixel move through the input driver every COALESCE_INTERVAL. The
// fraction of a pixel that a tick's rounding leaves is carried into the next
// tick, so slow motion moves the pointer as slowly as the finger and never
// ahead of it. When a stroke ends (STROKE_END_TICKS ticks in a row without
// movement) what the smoothing held back is injected at once and the
// smoothing starts afresh, so a stroke moves the pointer as far as the
// finger asked and the next stroke never starts against it. The ticks run
// only while there is movement to inject or a stroke to end: an idle session
// costs no wake-ups.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "receiver/input/input_driver.hpp"
#include "receiver/json.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane::server::ws {

inline constexpr std::chrono::milliseconds COALESCE_INTERVAL{8};
inline constexpr double SMOOTHING_FACTOR = 0.6;
// Consecutive ticks without movement that end a stroke: 5 ticks, 40 ms.
inline constexpr int STROKE_END_TICKS = 5;

// A whole-pixel pointer delta, as the driver injects it.
struct PixelDelta {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Replaces a rounded, non-zero delta before it is injected (the monitor
// constraints). It may return a smaller or a zero delta.
using MoveConstraint = std::function<PixelDelta(PixelDelta)>;

class MovementCoalescer {
 public:
  // Neither the driver nor the loop is owned; both must outlive the
  // coalescer. `constraint` may be empty: deltas then pass unchanged.
  MovementCoalescer(boost::asio::io_context& loop, input::InputDriver& driver,
                    MoveConstraint constraint = {});
  ~MovementCoalescer();
  MovementCoalescer(const MovementCoalescer&) = delete;
  MovementCoalescer& operator=(const MovementCoalescer&) = delete;

  void set_constraint(MoveConstraint constraint);

  // Starts the tick task on the loop unless it is already running. Each
  // wait of COALESCE_INTERVAL starts when the previous flush has finished.
  // The task sleeps while nothing moves; the first delta after a sleep is
  // flushed at once when the last flush is COALESCE_INTERVAL or more ago,
  // otherwise at the tick it would have had.
  void start();
  // Stops the tick task, then ends the stroke: what is pending and what the
  // stroke still owes go out as one move. No tick runs after it returns; a
  // second stop injects nothing.
  void stop();
  bool running() const noexcept { return _ticker != nullptr; }
  // Whether a tick is due: movement is pending or a stroke is still open.
  bool ticking() const noexcept;

  // One pointer delta of a `move` message. Deltas are numbers (true and
  // false count as 1 and 0). Throws wire::TypeError for any other value;
  // dx is added before dy is looked at, as the peer does.
  void add(const Json& dx, const Json& dy, const Json& seq = 0);
  // The `moves` of a `move_batch` message: an array of [dx, dy] arrays.
  // Elements with fewer than two entries are skipped, entries beyond the
  // second ignored. Throws wire::TypeError when `moves` or an element is not
  // an array, or an element's first two entries are not numbers; what was
  // added before stays pending.
  void add_batch(const Json& moves, const Json& seq = 0);

  // One tick: smooths the pending sum, adds it to the carried fraction,
  // rounds that, applies the constraint and injects the move. A step against
  // the direction the finger moved in this tick is held back in the carry.
  // A tick without movement counts toward the stroke's end; the
  // STROKE_END_TICKS-th in a row ends it. Never throws.
  void flush() noexcept;

  // {"out_of_order": count, "last_seq": number}
  Json stats() const;

 private:
  struct Ticker;

  // The sequence rule: false when the message is stale and must be dropped.
  bool _accept_seq(const Json& seq);
  void _add_delta(const Json& dx, const Json& dy);
  // Carries, rounds, counts the rounded move toward the stroke, constrains
  // and injects it. `finger_dx`/`finger_dy` is this tick's received motion.
  void _inject(double finger_dx, double finger_dy);
  // Arms the tick task when it sleeps and there is movement to inject.
  void _wake();
  // Injects the stroke's remainder (received minus the rounded moves before
  // the constraint stage) through the constraint stage, then forgets the
  // stroke and sets the smoothed values to zero.
  void _end_stroke() noexcept;
  void _forget_stroke() noexcept;
  void _move(PixelDelta delta) noexcept;

  boost::asio::io_context& _loop;
  input::InputDriver& _driver;
  MoveConstraint _constraint;
  double _pending_dx = 0.0;
  double _pending_dy = 0.0;
  double _smoothed_dx = 0.0;
  double _smoothed_dy = 0.0;
  // What the rounding left of the smoothed motion, at most half a pixel
  // (more while a step against the finger is held back).
  double _carry_dx = 0.0;
  double _carry_dy = 0.0;
  // The stroke under way: what it received, what its ticks rounded to, and
  // the ticks without movement since its last movement.
  bool _in_stroke = false;
  double _stroke_received_dx = 0.0;
  double _stroke_received_dy = 0.0;
  double _stroke_rounded_dx = 0.0;
  double _stroke_rounded_dy = 0.0;
  int _idle_ticks = 0;
  std::shared_ptr<Ticker> _ticker;
  // When the last flush finished; the epoch before the first.
  std::chrono::steady_clock::time_point _last_flush{};
  Json _last_seq = 0;
  std::int64_t _out_of_order = 0;
};

}  // namespace corvane::server::ws
