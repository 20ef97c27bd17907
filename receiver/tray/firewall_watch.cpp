/*
 * Runs a one-shot check on its own thread: wait, query the rules, then show a hint if one results.
 * The mutex guards the two flags, either of which ends the check early; the destructor raises one
 * and joins.
 */
#include "receiver/tray/firewall_watch.hpp"

#include <utility>

#include "receiver/platform/thread_name.hpp"

namespace corvane::tray {

FirewallWatch::FirewallWatch(Show show, RulesState rules_state, std::string program,
                             std::chrono::milliseconds after)
    : _show(std::move(show)),
      _rules_state(std::move(rules_state)),
      _program(std::move(program)),
      _after(after) {}

FirewallWatch::~FirewallWatch() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
}

void FirewallWatch::start() {
  // A finished thread stays joinable until joined, so a second start() does nothing.
  if (!_thread.joinable()) _thread = std::thread([this] { _run(); });
}

void FirewallWatch::phone_connected() {
  {
    std::lock_guard lock(_mutex);
    _connected = true;
  }
  _wake.notify_all();
}

void FirewallWatch::_run() {
  platform::set_current_thread_name("firewall-watch");
  {
    std::unique_lock lock(_mutex);
    // The predicate covers a flag raised before the wait began as well as spurious wake-ups.
    _wake.wait_for(lock, _after, [this] { return _stopping || _connected; });
    if (_stopping || _connected) return;
  }
  firewall::FirewallHintInput input;
  // The wait is over: the time condition of the hint holds.
  input.seconds_listening = firewall::FIREWALL_HINT_AFTER_S;
  // Queried without the lock, so phone_connected() need not wait for a slow answer; the flags are
  // read again afterwards.
  input.rules = _rules_state();
  input.program = _program;
  {
    std::lock_guard lock(_mutex);
    if (_stopping || _connected) return;
    input.phone_connected = _connected;
  }
  std::string hint = firewall::firewall_hint(input);
  if (!hint.empty()) _show(hint);
}

}  // namespace corvane::tray
