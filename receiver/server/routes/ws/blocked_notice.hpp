#pragma once
// Tells the phone when Windows stops letting the receiver's input reach the
// program in front, and when that ends: {"t": "blocked", "why": "elevated",
// "app": "Task Manager"}, {"t": "blocked", "why": "secure_desktop"} and
// {"t": "blocked", "why": null}. The session asks before it injects (the
// process-wide watch keeps that to a few questions a second), and a timer
// asks every FOREGROUND_RECHECK as well, so that the phone learns of a UAC
// prompt that appears, or goes, while nothing is being sent.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "receiver/json.hpp"
#include "receiver/platform/foreground.hpp"

namespace corvane::input {
class ForegroundWatch;
}

namespace corvane::server::ws {

inline constexpr std::chrono::seconds FOREGROUND_RECHECK{1};

// The message for a state; ok and unknown clear the phone's banner.
// `helper`: the system helper carries the input past the block meanwhile.
Json blocked_message(const platform::ForegroundState& state, bool helper = false);

class BlockedNotice {
 public:
  // Without a watch the notice never says anything. `helper_ready`, asked
  // while input is blocked, tells whether the system helper takes the input
  // past the block (may be empty: never).
  BlockedNotice(const boost::asio::any_io_executor& executor, input::ForegroundWatch* watch,
                std::function<void(const Json&)> send, std::function<bool()> helper_ready = {});
  ~BlockedNotice();
  BlockedNotice(const BlockedNotice&) = delete;
  BlockedNotice& operator=(const BlockedNotice&) = delete;

  // Asks at once (the phone sees the banner as soon as it connects) and
  // arms the timer.
  void start();
  // Before input is injected: the watch's latest state, told on a change.
  void before_input();
  // Whether input was found blocked at the last question.
  bool blocked() const;
  // The timer stops and the watch is told nobody is watching.
  void stop();

 private:
  void _check(bool force);
  void _arm();

  boost::asio::steady_timer _timer;
  input::ForegroundWatch* _watch;
  std::function<void(const Json&)> _send;
  std::function<bool()> _helper_ready;
  // What the phone was last told: the blocking state and whether the helper
  // got past it, or nullopt when it was told nothing blocks.
  std::optional<std::pair<platform::ForegroundState, bool>> _told;
  bool _running = false;
  std::shared_ptr<BlockedNotice*> _self;
};

}  // namespace corvane::server::ws
