/*
 * Detects silence with one timer: heard() only updates `_last`, and the handler works out from it
 * whether to wait longer or report.
 */
#include "receiver/server/routes/ws/silence_watch.hpp"

namespace corvane::server::ws {

SilenceWatch::SilenceWatch(const boost::asio::any_io_executor& executor, Clock::duration limit,
                           std::function<void()> on_silent)
    : _timer(executor),
      _limit(limit),
      _on_silent(std::move(on_silent)),
      _self(std::make_shared<SilenceWatch*>(this)) {}

SilenceWatch::~SilenceWatch() {
  _running = false;
  // A handler still queued finds its weak reference gone and does nothing.
  try {
    _timer.cancel();
  } catch (...) {
  }
}

void SilenceWatch::start() {
  _running = true;
  _last = Clock::now();
  _arm(_last + _limit);
}

void SilenceWatch::stop() {
  _running = false;
  _timer.cancel();
}

void SilenceWatch::_arm(Clock::time_point deadline) {
  _timer.expires_at(deadline);
  std::weak_ptr<SilenceWatch*> weak = _self;
  _timer.async_wait([weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    SilenceWatch& watch = **self;
    // cancel() cannot recall a wait that has already completed, so stop() needs this flag too.
    if (!watch._running) return;
    // With a 10 s limit, a start at 0 s and a message at 7 s, the timer fires at 10 s and is
    // re-armed for 17 s.
    const auto due = watch._last + watch._limit;
    if (Clock::now() < due) {
      watch._arm(due);
      return;
    }
    // Cleared before the callback, so a start() made from there is not undone.
    watch._running = false;
    watch._on_silent();
  });
}

}  // namespace corvane::server::ws
