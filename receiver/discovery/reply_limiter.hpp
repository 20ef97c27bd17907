#pragma once
// Bounds the discovery replies: a reply is larger than its request, so an
// unbounded responder reflects spoofed requests onto their victim. Beyond
// these limits requests are dropped without a word.
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>

namespace corvane::discovery {

// Replies per one-second window to one source address (whatever its port)
// and to all sources together. A phone asks a few times while it searches;
// at the overall limit at most 100 x ~90 bytes go out per second.
inline constexpr int MAX_REPLIES_PER_SOURCE_PER_S = 5;
inline constexpr int MAX_REPLIES_PER_S = 100;
inline constexpr std::chrono::milliseconds REPLY_WINDOW{1000};

// Not thread-safe: one listener thread owns it.
class ReplyLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ReplyLimiter(Clock clock = std::chrono::steady_clock::now);

  // Whether a reply to `source_address` may go out now; counts it if so.
  bool allow(const std::string& source_address);

 private:
  Clock _clock;
  std::chrono::steady_clock::time_point _window_start{};
  bool _window_open = false;
  int _replies = 0;
  // Only sources answered in this window: at most MAX_REPLIES_PER_S entries.
  std::unordered_map<std::string, int> _replies_by_source;
};

}  // namespace corvane::discovery
