#pragma once
// Counts a control session's messages and moves.
#include <chrono>
#include <cstdint>
#include <functional>

#include "receiver/json.hpp"

namespace corvane::server::ws {

class Telemetry {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The session's duration is measured from now.
  explicit Telemetry(Clock clock = std::chrono::steady_clock::now);

  void record_msg() noexcept { ++_messages; }
  void record_move() noexcept { ++_moves; }

  // {"duration_s", "total_messages", "total_moves", "msg_per_sec",
  // "move_per_sec"}: the duration (at least 0.001 s) and both rates rounded
  // to one decimal; the rates divide by the unrounded duration.
  Json summary() const;

 private:
  Clock _clock;
  std::chrono::steady_clock::time_point _start;
  std::int64_t _messages = 0;
  std::int64_t _moves = 0;
};

}  // namespace corvane::server::ws
