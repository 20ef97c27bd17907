#pragma once
// The budget of failed pairing confirmations across all codes: each code
// allows MAX_ATTEMPTS comparisons, but a fresh code brings fresh attempts,
// so without this budget a guesser who burns code after code (or a console
// that shows a fresh code whenever one is burnt) is bounded only by how
// fast codes are replaced.
#include <map>
#include <optional>
#include <string>

namespace corvane::pairing {

// Failed confirmations allowed per window, from all clients together and
// from any one client address.
//
// A code is six random digits, so each guess has a one-in-a-million chance.
// Overall at most 20 guesses per 10 minutes are evaluated, one per 30 s on
// average: 2880 a day. Finding the code then takes 1,000,000 / 2880 = 347
// days, about a year, on average, however many codes are burnt on the way
// and from however many addresses (without the budget, raw requests reached
// a token in seconds). The per-client share keeps one noisy client from
// using the whole budget alone.
inline constexpr int MAX_FAILED_CONFIRMATIONS = 20;
inline constexpr int MAX_FAILED_CONFIRMATIONS_PER_CLIENT = 10;
inline constexpr double FAILED_CONFIRMATION_WINDOW_S = 600;

// A stretch of time in which confirmations are refused unseen.
struct PairingPause {
  std::string client_address;  // empty: every client
  double until = 0;            // wall-clock seconds
};

// "HH:MM:SS" in local time, for telling people until when.
std::string local_clock_time(double epoch_s);

// Counts failures in fixed windows: a window opens with the first failure
// after the previous one ended and lasts FAILED_CONFIRMATION_WINDOW_S. Not
// thread-safe; the pairing manager guards it.
class ConfirmationBudget {
 public:
  // The pause that holds now for `client` (overall first), if any.
  std::optional<PairingPause> pause_for(const std::string& client, double now);

  // Counts one failure of `client`; returns the pause that this failure
  // starts, once per limit and window.
  std::optional<PairingPause> count_failure(const std::string& client, double now);

 private:
  void _roll_window(double now);

  double _window_start = 0;
  double _window_end = 0;  // 0: no window open
  int _failures = 0;
  // Only clients that failed in this window; at most MAX_FAILED_CONFIRMATIONS.
  std::map<std::string, int> _failures_by_client;
};

}  // namespace corvane::pairing
