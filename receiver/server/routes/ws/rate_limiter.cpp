/*
 * Counts messages per window without a timer: the call that finds the window over resets the
 * count.
 */
#include "receiver/server/routes/ws/rate_limiter.hpp"

#include <utility>

namespace corvane::server::ws {

RateLimiter::RateLimiter(int limit, Clock clock)
    : _clock(std::move(clock)), _limit(limit), _window_start(_clock()) {}

bool RateLimiter::allow() {
  const auto now = _clock();
  if (now - _window_start >= RATE_WINDOW) {
    _count = 0;
    _window_start = now;
  }
  // At a limit of 500, the 501st call is refused.
  ++_count;
  return _count <= _limit;
}

}  // namespace corvane::server::ws
