#include "receiver/desktop/bitrate_budget.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::desktop {

BitrateBudget::BitrateBudget(int budget_kbps, int ceiling, int fps)
    : _bytes_per_s(budget_kbps <= 0 ? 0.0 : budget_kbps * 1000.0 / 8.0),
      _ceiling(ceiling),
      _fps(std::max(fps, 1)),
      _quality(ceiling) {
  _tokens = _bytes_per_s * BUDGET_BURST_S;
}

void BitrateBudget::_refill(Clock::time_point now) {
  if (_last) {
    const double elapsed = std::chrono::duration<double>(now - *_last).count();
    _tokens =
        std::min(_tokens + std::max(elapsed, 0.0) * _bytes_per_s, _bytes_per_s * BUDGET_BURST_S);
  }
  _last = now;
}

void BitrateBudget::record(std::size_t bytes, Clock::time_point now, bool repeat) {
  if (_bytes_per_s <= 0.0) return;
  _refill(now);
  _tokens -= static_cast<double>(bytes);
  if (repeat) return;
  _last_change = now;
  _sent_quality = _quality;
  _refined = false;
  // The share of one frame at the stream's full rate.
  const double share = _bytes_per_s / _fps;
  const double ratio = static_cast<double>(bytes) / share;
  const int floor = std::min(MIN_BUDGET_QUALITY, _ceiling);
  if (ratio > 1.0) {
    // The size falls roughly in step with the quality: a frame twice its
    // share takes the quality down a long way at once.
    const int step = std::clamp(static_cast<int>(std::ceil((ratio - 1.0) * 20.0)), 1, 25);
    _quality = std::max(floor, _quality - step);
  } else if (ratio < BUDGET_ROOM && _tokens > 0.0) {
    _quality = std::min(_ceiling, _quality + (ratio < BUDGET_ROOM / 2 ? 4 : 1));
  }
}

bool BitrateBudget::refine_due(Clock::time_point now) {
  if (_bytes_per_s <= 0.0 || _refined || !_last_change || _sent_quality >= _ceiling) return false;
  if (now - *_last_change < BUDGET_REFINE_AFTER) return false;
  _refill(now);
  if (_tokens <= 0.0) return false;
  _refined = true;
  return true;
}

std::optional<BitrateBudget::Clock::time_point> BitrateBudget::not_before() const {
  if (_bytes_per_s <= 0.0 || _tokens >= 0.0 || !_last) return std::nullopt;
  // Behind the budget only once the quality can fall no further (a frame
  // over its share lowers it first); the debt is paid off in time.
  const auto wait = std::chrono::duration<double>(-_tokens / _bytes_per_s);
  return *_last + std::chrono::duration_cast<Clock::duration>(wait);
}

}  // namespace corvane::desktop
