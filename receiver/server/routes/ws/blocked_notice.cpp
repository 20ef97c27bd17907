/*
 * Follows the foreground watch and sends a message only when the answer differs from the last one
 * told. start checks once and arms a timer that re-arms itself after each check; before_input adds
 * checks between ticks, and stop ends both. Nothing here locks, so the calls and the timer's
 * executor must not run at the same time.
 */
#include "receiver/server/routes/ws/blocked_notice.hpp"

#include "receiver/input/foreground_watch.hpp"

namespace corvane::server::ws {

Json blocked_message(const platform::ForegroundState& state, bool helper) {
  Json message;
  message["t"] = "blocked";
  if (!state.blocked()) {
    message["why"] = nullptr;
    return message;
  }
  message["why"] = platform::foreground_access_name(state.access);
  if (state.access == platform::ForegroundAccess::elevated) message["app"] = state.app;
  if (helper) message["helper"] = true;
  return message;
}

BlockedNotice::BlockedNotice(const boost::asio::any_io_executor& executor,
                             input::ForegroundWatch* watch, std::function<void(const Json&)> send,
                             std::function<bool()> helper_ready)
    : _timer(executor),
      _watch(watch),
      _send(std::move(send)),
      _helper_ready(std::move(helper_ready)),
      _self(std::make_shared<BlockedNotice*>(this)) {}

BlockedNotice::~BlockedNotice() {
  _running = false;
  try {
    _timer.cancel();
  } catch (...) {
  }
}

void BlockedNotice::start() {
  if (_watch == nullptr) return;
  _running = true;
  _check(true);
  _arm();
}

void BlockedNotice::before_input() {
  if (_running) _check(false);
}

bool BlockedNotice::blocked() const { return _told.has_value(); }

void BlockedNotice::stop() {
  if (!_running) return;
  _running = false;
  _timer.cancel();
  _watch->stop_watching();
}

void BlockedNotice::_check(bool force) {
  const platform::ForegroundState state = _watch->check(force);
  std::optional<std::pair<platform::ForegroundState, bool>> now;
  if (state.blocked()) now.emplace(state, _helper_ready && _helper_ready());
  // _told starts empty, so a first check that finds nothing blocked sends nothing. A change in the
  // helper's readiness during a block counts as news.
  if (now == _told) return;
  _told = now;
  _send(blocked_message(state, now && now->second));
}

void BlockedNotice::_arm() {
  _timer.expires_after(FOREGROUND_RECHECK);
  // A weak pointer, so that a wait completing after the notice is destroyed finds it expired and
  // does not touch the dead object.
  std::weak_ptr<BlockedNotice*> weak = _self;
  _timer.async_wait([weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    BlockedNotice& notice = **self;
    // Cancelling cannot recall a handler already queued with success, so stop() is checked for
    // here too.
    if (!notice._running) return;
    notice._check(true);
    notice._arm();
  });
}

}  // namespace corvane::server::ws
