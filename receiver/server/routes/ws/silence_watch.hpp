#pragma once
// Liveness of a control session judged by what the phone sends, not by the
// socket: a page that is frozen or in a pocket still has its browser answer
// the WebSocket keep-alive pings, so only messages count. The web app pings
// about once a second while it is visible and closes its socket when it is
// hidden; a session that has sent nothing at all for SESSION_SILENCE_LIMIT
// is ended, so that another phone can get in. An app that never pings still
// sends its moves while in use, so it is not cut while in use.
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane::server::ws {

inline constexpr std::chrono::seconds SESSION_SILENCE_LIMIT{10};

class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `on_silent` runs on the executor once, when `limit` has passed since
  // start() or the last heard(); the watch is stopped then.
  SilenceWatch(const boost::asio::any_io_executor& executor, Clock::duration limit,
               std::function<void()> on_silent);
  ~SilenceWatch();
  SilenceWatch(const SilenceWatch&) = delete;
  SilenceWatch& operator=(const SilenceWatch&) = delete;

  void start();
  // A message arrived. Cheap: the timer is moved only when it fires.
  void heard() { _last = Clock::now(); }
  void stop();

 private:
  void _arm(Clock::time_point deadline);

  boost::asio::steady_timer _timer;
  Clock::duration _limit;
  std::function<void()> _on_silent;
  Clock::time_point _last{};
  bool _running = false;
  // Handlers hold a weak reference: one that runs after the watch is gone
  // (cancelled, or already queued) does nothing.
  std::shared_ptr<SilenceWatch*> _self;
};

}  // namespace corvane::server::ws
