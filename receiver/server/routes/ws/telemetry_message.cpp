/*
 * Answers a telemetry message with one flat object merged from the session's counts and its
 * coalescer's statistics.
 */
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"

namespace corvane::server::ws {

void register_telemetry_handler(HandlerTable& table) {
  table.add("telemetry", [](ControlSession& session, const Json&) -> boost::asio::awaitable<void> {
    Json reply;
    reply["t"] = "telemetry";
    // Held in a named value because items() refers to the object it is called on, which must
    // outlive the loop.
    const Json summary = session.telemetry().summary();
    const Json stats = session.coalescer().stats();
    for (const auto& [key, value] : summary.items()) reply[key] = value;
    for (const auto& [key, value] : stats.items()) reply[key] = value;
    session.send(reply);
    co_return;
  });
}

}  // namespace corvane::server::ws
