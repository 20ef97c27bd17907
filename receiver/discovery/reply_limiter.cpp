#include "receiver/discovery/reply_limiter.hpp"

namespace corvane::discovery {

ReplyLimiter::ReplyLimiter(Clock clock) : _clock(std::move(clock)) {}

bool ReplyLimiter::allow(const std::string& source_address) {
  const auto now = _clock();
  if (!_window_open || now - _window_start >= REPLY_WINDOW || now < _window_start) {
    _window_open = true;
    _window_start = now;
    _replies = 0;
    _replies_by_source.clear();
  }
  if (_replies >= MAX_REPLIES_PER_S) return false;
  int& from_source = _replies_by_source[source_address];
  if (from_source >= MAX_REPLIES_PER_SOURCE_PER_S) return false;
  ++from_source;
  ++_replies;
  return true;
}

}  // namespace corvane::discovery
