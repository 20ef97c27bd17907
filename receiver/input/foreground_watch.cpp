#include "receiver/input/foreground_watch.hpp"

#include "receiver/log.hpp"

namespace corvane::input {
namespace {

log::Logger logger() { return log::get("receiver.input.foreground"); }

void log_change(const platform::ForegroundState& state, bool was_blocked) {
  switch (state.access) {
    case platform::ForegroundAccess::elevated:
      logger()->warn(
          "Input blocked: Windows does not let Corvane control '{}', which runs as administrator",
          log::safe(state.app));
      return;
    case platform::ForegroundAccess::secure_desktop:
      logger()->warn(
          "Input blocked: the secure desktop is in front (a UAC prompt, the lock or sign-in "
          "screen)");
      return;
    case platform::ForegroundAccess::unknown:
      logger()->info("Cannot tell whether input reaches the program in front: {}",
                     log::safe(state.detail));
      return;
    case platform::ForegroundAccess::ok:
      if (was_blocked) logger()->info("Input reaches the program in front again");
      return;
  }
}

}  // namespace

ForegroundWatch::ForegroundWatch(std::function<platform::ForegroundState()> probe, Clock clock)
    : _probe(std::move(probe)), _clock(std::move(clock)) {}

const platform::ForegroundState& ForegroundWatch::check(bool force) {
  const auto now = _clock();
  if (!force && _watching && _asked_at && now - *_asked_at < FOREGROUND_CHECK_INTERVAL) {
    return _state;
  }
  _asked_at = now;
  platform::ForegroundState fresh = _probe();
  const bool changed = !_watching || !(fresh == _state);
  if (!changed) return _state;
  const platform::ForegroundState before = _state;
  const bool first = !_watching;
  _state = std::move(fresh);
  _watching = true;
  // A watch that starts on an unblocked desktop has nothing to say.
  if (!first || _state.access != platform::ForegroundAccess::ok) {
    log_change(_state, !first && before.access != platform::ForegroundAccess::ok);
  }
  _tell(_state);
  return _state;
}

void ForegroundWatch::stop_watching() {
  if (!_watching) return;
  _watching = false;
  _state = {};
  _asked_at.reset();
  _tell(std::nullopt);
}

void ForegroundWatch::on_change(Listener listener) {
  std::lock_guard lock(_listeners_mutex);
  _listeners.push_back(std::move(listener));
}

void ForegroundWatch::_tell(const std::optional<platform::ForegroundState>& state) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(_listeners_mutex);
    listeners = _listeners;
  }
  for (const Listener& listener : listeners) listener(state);
}

}  // namespace corvane::input
