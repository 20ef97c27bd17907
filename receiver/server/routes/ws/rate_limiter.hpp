#pragma once
// Lets at most `limit` messages through in each fixed window of RATE_WINDOW.
#include <chrono>
#include <cstdint>
#include <functional>

namespace corvane::server::ws {

inline constexpr int MAX_MESSAGES_PER_SEC = 500;
inline constexpr std::chrono::seconds RATE_WINDOW{1};

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The first window starts now.
  explicit RateLimiter(int limit = MAX_MESSAGES_PER_SEC,
                       Clock clock = std::chrono::steady_clock::now);

  // Whether the message that has just arrived may be processed. A new window
  // starts with the first message RATE_WINDOW or more after the current
  // window began. Refused messages count towards the window too.
  bool allow();

 private:
  Clock _clock;
  std::int64_t _limit;
  std::int64_t _count = 0;
  std::chrono::steady_clock::time_point _window_start;
};

}  // namespace corvane::server::ws
