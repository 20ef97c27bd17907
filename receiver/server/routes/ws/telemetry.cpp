/*
 * Turns a session's running counts into totals and per-second rates over the time since
 * construction.
 */
#include "receiver/server/routes/ws/telemetry.hpp"

#include <algorithm>
#include <utility>

#include "receiver/wire_values.hpp"

namespace corvane::server::ws {

namespace {
constexpr double MIN_ELAPSED_S = 0.001;
}

// _start is read from _clock, so _clock must stay declared before it.
Telemetry::Telemetry(Clock clock) : _clock(std::move(clock)), _start(_clock()) {}

Json Telemetry::summary() const {
  // The floor keeps the rates finite: 5 messages at 0 s give 5000.0 per second.
  const double elapsed =
      std::max(std::chrono::duration<double>(_clock() - _start).count(), MIN_ELAPSED_S);
  return Json{
      {"duration_s", wire::round_tenth(elapsed)},
      {"total_messages", _messages},
      {"total_moves", _moves},
      {"msg_per_sec", wire::round_tenth(static_cast<double>(_messages) / elapsed)},
      {"move_per_sec", wire::round_tenth(static_cast<double>(_moves) / elapsed)},
  };
}

}  // namespace corvane::server::ws
