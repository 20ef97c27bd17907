// monitor_warp, monitor_cycle and monitor_lock.
#include <cstdint>
#include <limits>
#include <string>

#include "receiver/input/monitors.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

// A monitor index or direction: an integer, true or false (1 and 0). Any
// other value, a fraction included, fails the handler.
struct WireInt {
  std::int64_t value = 0;
  std::string text;  // the number as received, in decimal
};

WireInt int_member(const Json& message, const char* key, std::int64_t fallback) {
  const Json* member = wire::find_member(message, key);
  if (member == nullptr) return WireInt{fallback, std::to_string(fallback)};
  if (member->is_boolean()) {
    std::int64_t value = member->get<bool>() ? 1 : 0;
    return WireInt{value, std::to_string(value)};
  }
  if (member->is_number_unsigned()) {
    // Beyond int64 it still names no monitor; only its text stays exact.
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = member->get<std::uint64_t>();
    return WireInt{static_cast<std::int64_t>(value > MAX ? MAX : value), std::to_string(value)};
  }
  if (member->is_number_integer()) {
    std::int64_t value = member->get<std::int64_t>();
    return WireInt{value, std::to_string(value)};
  }
  throw wire::TypeError(std::string(key) + " must be an integer, not " + member->type_name());
}

Json warped(int index) {
  Json reply;
  reply["t"] = "monitor_warped";
  reply["index"] = index;
  return reply;
}

asio::awaitable<void> on_monitor_warp(ControlSession& session, const Json& message) {
  WireInt index = int_member(message, "index", 0);
  if (session.context().monitor_manager.warp_to_monitor(index.value)) {
    session.send(warped(static_cast<int>(index.value)));
  } else {
    session.send_error("invalid_monitor", "Monitor index " + index.text + " not found");
  }
  co_return;
}

asio::awaitable<void> on_monitor_cycle(ControlSession& session, const Json& message) {
  WireInt direction = int_member(message, "dir", 1);
  session.send(warped(session.context().monitor_manager.cycle_monitor(direction.value)));
  co_return;
}

// A negative index leaves the active monitor as it is.
asio::awaitable<void> on_monitor_lock(ControlSession& session, const Json& message) {
  bool lock = !wire::is_empty(wire::member_or(message, "lock", false));
  WireInt index = int_member(message, "index", -1);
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
