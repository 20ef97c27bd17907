#include "receiver/server/routes/ws/movement_coalescer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "receiver/log.hpp"
#include "receiver/wire_values.hpp"

namespace corvane::server::ws {
namespace {

log::Logger logger() { return log::get("receiver.server.routes.ws"); }

// a <= b for two sequence numbers; integers compare exactly.
bool seq_not_after(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() <= b.get<double>();
  const bool a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
  const bool b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
  if (a_negative != b_negative) return a_negative;
  if (a_negative) return a.get<std::int64_t>() <= b.get<std::int64_t>();
  return a.get<std::uint64_t>() <= b.get<std::uint64_t>();
}

// Rounds ties to even and clamps into the range a driver move takes.
std::int32_t to_pixels(double smoothed) {
  constexpr double LOW = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(wire::round_half_even(smoothed), LOW, HIGH));
}

// Rounds one axis of the carried motion to the step to inject now. A step
// against the finger's motion of this tick (the smoothing still running the
// other way after a sharp turn) waits in the carry instead.
std::int32_t carried_step(double& carry, double finger) {
  std::int32_t step = to_pixels(carry);
  if ((step > 0 && finger < 0) || (step < 0 && finger > 0)) return 0;
  carry -= step;
  return step;
}

}  // namespace

// The tick task. A wait that is already complete cannot be cancelled, so
// each handler checks `owner`, which stop() clears, before it flushes; the
// handler also keeps the timer alive after the coalescer is gone. After a
// flush it re-arms only while the owner still has ticks to run, and the
// owner's next delta arms it again.
struct MovementCoalescer::Ticker : std::enable_shared_from_this<Ticker> {
  explicit Ticker(boost::asio::io_context& loop) : timer(loop) {}

  void arm_at(std::chrono::steady_clock::time_point due) {
    armed = true;
    timer.expires_at(due);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      self->armed = false;
      if (error || self->owner == nullptr) return;
      self->owner->flush();
      if (self->owner != nullptr && self->owner->ticking()) {
        self->arm_at(std::chrono::steady_clock::now() + COALESCE_INTERVAL);
      }
    });
  }

  boost::asio::steady_timer timer;
  MovementCoalescer* owner = nullptr;
  bool armed = false;
};

MovementCoalescer::MovementCoalescer(boost::asio::io_context& loop, input::InputDriver& driver,
                                     MoveConstraint constraint)
    : _loop(loop), _driver(driver), _constraint(std::move(constraint)) {}

MovementCoalescer::~MovementCoalescer() {
  if (_ticker) {
    _ticker->owner = nullptr;
    try {
      _ticker->timer.cancel();
    } catch (...) {
      // A destructor must not throw; the ticker no longer has an owner anyway.
    }
  }
}

void MovementCoalescer::set_constraint(MoveConstraint constraint) {
  _constraint = std::move(constraint);
}

void MovementCoalescer::start() {
  if (_ticker) return;
  _ticker = std::make_shared<Ticker>(_loop);
  _ticker->owner = this;
  _wake();
}

bool MovementCoalescer::ticking() const noexcept {
  return _pending_dx != 0.0 || _pending_dy != 0.0 || _in_stroke;
}

void MovementCoalescer::_wake() {
  if (!_ticker || _ticker->armed || !ticking()) return;
  // A sleeping task has no tick to wait for: the delta goes out as soon as
  // the interval since the last flush allows.
  _ticker->arm_at(std::max(std::chrono::steady_clock::now(), _last_flush + COALESCE_INTERVAL));
}

void MovementCoalescer::stop() {
  if (_ticker) {
    _ticker->owner = nullptr;
    _ticker->timer.cancel();
    _ticker.reset();
  }
  // The final flush: what is pending joins the stroke, whose remainder then
  // goes out in one move.
  if (_pending_dx != 0.0 || _pending_dy != 0.0) {
    _stroke_received_dx += _pending_dx;
    _stroke_received_dy += _pending_dy;
    _pending_dx = 0.0;
    _pending_dy = 0.0;
    _in_stroke = true;
  }
  _end_stroke();
}

void MovementCoalescer::add(const Json& dx, const Json& dy, const Json& seq) {
  if (!_accept_seq(seq)) return;
  _add_delta(dx, dy);
  _wake();
}

void MovementCoalescer::add_batch(const Json& moves, const Json& seq) {
  if (!_accept_seq(seq)) return;
  if (!moves.is_array())
    throw wire::TypeError(std::string("moves must be an array, not ") + moves.type_name());
  // What was added before a failing element is flushed all the same.
  struct WakeOnExit {
    MovementCoalescer& self;
    ~WakeOnExit() {
      try {
        self._wake();
      } catch (...) {
        // Arming a timer fails only when the loop is gone; the final
        // flush at stop() still injects what is pending.
      }
    }
  } wake{*this};
  for (const Json& move : moves) {
    if (!move.is_array()) {
      throw wire::TypeError(std::string("moves element must be an array, not ") + move.type_name());
    }
    if (move.size() < 2) continue;
    _add_delta(move[0], move[1]);
  }
}

void MovementCoalescer::flush() noexcept {
  struct NoteTime {
    std::chrono::steady_clock::time_point& at;
    ~NoteTime() { at = std::chrono::steady_clock::now(); }
  } note{_last_flush};
  if (_pending_dx == 0.0 && _pending_dy == 0.0) {
    if (_in_stroke && ++_idle_ticks >= STROKE_END_TICKS) _end_stroke();
    return;
  }
  _in_stroke = true;
  _idle_ticks = 0;
  const double finger_dx = _pending_dx;
  const double finger_dy = _pending_dy;
  _stroke_received_dx += finger_dx;
  _stroke_received_dy += finger_dy;
  _smoothed_dx = SMOOTHING_FACTOR * finger_dx + (1.0 - SMOOTHING_FACTOR) * _smoothed_dx;
  _smoothed_dy = SMOOTHING_FACTOR * finger_dy + (1.0 - SMOOTHING_FACTOR) * _smoothed_dy;
  _pending_dx = 0.0;
  _pending_dy = 0.0;
  _carry_dx += _smoothed_dx;
  _carry_dy += _smoothed_dy;
  if (!std::isfinite(_carry_dx) || !std::isfinite(_carry_dy)) {
    // A sum that overflowed would otherwise stay non-finite for the rest of
    // the session and the pointer would never move again: the stroke is
    // dropped whole.
    _forget_stroke();
    logger()->warn("Dropped pointer movement that is not a finite number");
    return;
  }
  _inject(finger_dx, finger_dy);
}

Json MovementCoalescer::stats() const {
  return Json{{"out_of_order", _out_of_order}, {"last_seq", _last_seq}};
}

bool MovementCoalescer::_accept_seq(const Json& seq) {
  if (wire::is_empty(seq)) return true;
  if (!wire::is_number(seq))
    throw wire::TypeError(std::string("seq must be a number, not ") + seq.type_name());
  const Json number = seq.is_boolean() ? Json(1) : seq;
  if (seq_not_after(number, _last_seq)) {
    ++_out_of_order;
    return false;
  }
  _last_seq = number;
  return true;
}

void MovementCoalescer::_add_delta(const Json& dx, const Json& dy) {
  _pending_dx += wire::to_number(dx, "dx");
  _pending_dy += wire::to_number(dy, "dy");
}

void MovementCoalescer::_inject(double finger_dx, double finger_dy) {
  const PixelDelta delta{carried_step(_carry_dx, finger_dx), carried_step(_carry_dy, finger_dy)};
  _stroke_rounded_dx += delta.dx;
  _stroke_rounded_dy += delta.dy;
  _move(delta);
}

void MovementCoalescer::_end_stroke() noexcept {
  if (!_in_stroke) return;
  const double rest_dx = _stroke_received_dx - _stroke_rounded_dx;
  const double rest_dy = _stroke_received_dy - _stroke_rounded_dy;
  _forget_stroke();
  if (!std::isfinite(rest_dx) || !std::isfinite(rest_dy)) {
    logger()->warn("Dropped pointer movement that is not a finite number");
    return;
  }
  _move(PixelDelta{to_pixels(rest_dx), to_pixels(rest_dy)});
}

void MovementCoalescer::_forget_stroke() noexcept {
  _in_stroke = false;
  _idle_ticks = 0;
  _stroke_received_dx = _stroke_received_dy = 0.0;
  _stroke_rounded_dx = _stroke_rounded_dy = 0.0;
  _smoothed_dx = _smoothed_dy = 0.0;
  _carry_dx = _carry_dy = 0.0;
}

void MovementCoalescer::_move(PixelDelta delta) noexcept {
  try {
    if (delta.dx == 0 && delta.dy == 0) return;
    if (_constraint) delta = _constraint(delta);
    if (delta.dx == 0 && delta.dy == 0) return;
    _driver.move(delta.dx, delta.dy);
  } catch (const std::exception& error) {
    logger()->error("Pointer move failed: {}", log::safe(error.what()));
  } catch (...) {
    logger()->error("Pointer move failed");
  }
}

}  // namespace corvane::server::ws
