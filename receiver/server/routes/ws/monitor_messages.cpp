// monitor_warp, monitor_cycle and monitor_lock.
#include <string>

#include "receiver/input/monitors.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

Json warped(int index) {
  Json reply;
  reply["t"] = "monitor_warped";
  reply["index"] = index;
  return reply;
}

// A monitor index or direction is an integer, true or false (1 and 0); any
// other value, a fraction included, fails the handler.
asio::awaitable<void> on_monitor_warp(ControlSession& session, const Json& message) {
  wire::WireInteger index = wire::integer_member(message, "index", 0);
  if (session.context().monitor_manager.warp_to_monitor(index.value)) {
    session.send(warped(static_cast<int>(index.value)));
  } else {
    session.send_error("invalid_monitor", "Monitor index " + index.text + " not found");
  }
  co_return;
}

asio::awaitable<void> on_monitor_cycle(ControlSession& session, const Json& message) {
  wire::WireInteger direction = wire::integer_member(message, "dir", 1);
  session.send(warped(session.context().monitor_manager.cycle_monitor(direction.value)));
  co_return;
}

// A negative index leaves the active monitor as it is.
asio::awaitable<void> on_monitor_lock(ControlSession& session, const Json& message) {
  bool lock = !wire::is_empty(wire::member_or(message, "lock", false));
  wire::WireInteger index = wire::integer_member(message, "index", -1);
  input::MonitorManager& monitors = session.context().monitor_manager;
  monitors.set_lock_to_monitor(lock);
  if (index.value >= 0) monitors.set_active_index(index.value);
  Json reply;
  reply["t"] = "monitor_lock_ack";
  reply["lock"] = monitors.lock_to_monitor();
  reply["index"] = monitors.active_index();
  session.send(reply);
  co_return;
}

}  // namespace

void register_monitor_handlers(HandlerTable& table) {
  table.add("monitor_warp", on_monitor_warp);
  table.add("monitor_cycle", on_monitor_cycle);
  table.add("monitor_lock", on_monitor_lock);
}

}  // namespace corvane::server::ws
