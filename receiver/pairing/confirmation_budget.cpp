#include "receiver/pairing/confirmation_budget.hpp"

#include <cmath>
#include <ctime>

#include <fmt/chrono.h>

namespace corvane::pairing {

std::string local_clock_time(double epoch_s) {
  return fmt::format("{:%H:%M:%S}", fmt::localtime(static_cast<std::time_t>(std::floor(epoch_s))));
}

void ConfirmationBudget::_roll_window(double now) {
  // A clock set back also ends the window: nothing counted can be trusted.
  if (_window_end != 0 && (now >= _window_end || now < _window_start)) {
    _window_end = 0;
    _failures = 0;
    _failures_by_client.clear();
  }
}

std::optional<PairingPause> ConfirmationBudget::pause_for(const std::string& client, double now) {
  _roll_window(now);
  if (_window_end == 0) return std::nullopt;
  if (_failures >= MAX_FAILED_CONFIRMATIONS) return PairingPause{"", _window_end};
  auto it = _failures_by_client.find(client);
  if (!client.empty() && it != _failures_by_client.end() &&
      it->second >= MAX_FAILED_CONFIRMATIONS_PER_CLIENT) {
    return PairingPause{client, _window_end};
  }
  return std::nullopt;
}

std::optional<PairingPause> ConfirmationBudget::count_failure(const std::string& client,
                                                              double now) {
  _roll_window(now);
  if (_window_end == 0) {
    _window_start = now;
    _window_end = now + FAILED_CONFIRMATION_WINDOW_S;
  }
  ++_failures;
  if (_failures == MAX_FAILED_CONFIRMATIONS) return PairingPause{"", _window_end};
  if (client.empty()) return std::nullopt;
  if (++_failures_by_client[client] == MAX_FAILED_CONFIRMATIONS_PER_CLIENT) {
    return PairingPause{client, _window_end};
  }
  return std::nullopt;
}

}  // namespace corvane::pairing
