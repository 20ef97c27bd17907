#include "receiver/server/routes/ws/control_route.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/websocket.hpp"
#include "receiver/server/routes/ws/control_session.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

// The close reason the phone that lost control shows.
constexpr const char* TAKEN_OVER_REASON = "Another phone took over";

log::Logger logger() {
  static const log::Logger l = log::get("receiver.server.routes.ws");
  return l;
}

// The running sessions, so that a withdrawn access right can end them.
// Touched only on the event loop.
struct SessionRegistry {
  std::vector<ControlSession*> sessions;

  // The session that holds the slot, if it is a running one.
  ControlSession* active() const {
    for (ControlSession* session : sessions) {
      if (!session->ended()) return session;
    }
    return nullptr;
  }

  void revoke(const std::vector<std::string>& device_ids, bool all) {
    for (ControlSession* session : sessions) {
      if (all || std::find(device_ids.begin(), device_ids.end(), session->device_id()) !=
                     device_ids.end()) {
        session->revoke();
      }
    }
  }
};

struct ControlRoute {
  AppContext& context;
  HandlerTable handlers;
  SessionRegistry registry;

  std::string device_name(const std::string& device_id) {
    for (const auto& device : context.pairing_manager.devices()) {
      if (device.device_id == device_id) return device.name;
    }
    return device_id;
  }

  // A paired phone asked to take control from the one that holds the slot:
  // that session ends through its normal teardown (its held input is
  // released there), then the slot is claimed for the new phone.
  std::optional<std::uint64_t> take_over(const std::string& device_id) {
    ControlSession* current = registry.active();
    if (current == nullptr) return std::nullopt;
    logger()->info("Control taken over by '{}' from '{}'", log::safe(device_name(device_id)),
                   log::safe(device_name(current->device_id())));
    current->end(http::WS_CLOSE_TAKEN_OVER, TAKEN_OVER_REASON);
    return context.pairing_manager.claim_connection(device_id);
  }

  asio::awaitable<void> serve(http::WebSocketUpgrade& upgrade) {
    auto& pairing = context.pairing_manager;
    std::string token = upgrade.request().query_param("token").value_or("");
    std::optional<std::string> device;
    if (!token.empty()) device = pairing.device_for_token(token);
    if (!device) {
      // Told in the access log's summary once the address refuses too often.
      if (!http::refusals_collapsed(upgrade.request().remote_address)) {
        logger()->warn("WS rejected: invalid token from {}", upgrade.client());
      }
      co_await upgrade.refuse("invalid_token");
      co_return;
    }
    std::optional<std::uint64_t> claim = pairing.claim_connection(*device);
    if (!claim && upgrade.request().query_param("take_over").value_or("") == "1") {
      claim = take_over(*device);
    }
    if (!claim) {
      logger()->warn("WS rejected: another controller already connected");
      co_await upgrade.refuse("already_connected");
      co_return;
    }
    auto connection = co_await upgrade.accept();
    if (!connection) {
      pairing.release_connection(*claim);
      co_return;
    }
    ControlSession session(connection, context, handlers, *device, *claim);
    registry.sessions.push_back(&session);
    try {
      co_await session.run();
    } catch (...) {
      std::erase(registry.sessions, &session);
      throw;
    }
    std::erase(registry.sessions, &session);
  }
};

}  // namespace

void register_control_handlers(HandlerTable& table) {
  register_core_handlers(table);
  register_telemetry_handler(table);
  register_monitor_handlers(table);
  register_macro_handlers(table);
  register_stream_handlers(table);
  register_clipboard_handlers(table);
}

void register_control_route(http::Application& app, AppContext& context) {
  auto route = std::make_shared<ControlRoute>(ControlRoute{context, {}, {}});
  register_control_handlers(route->handlers);

  // Removal listeners run on whatever thread removed the devices, after the
  // manager's mutex is released: hand the work to the loop.
  std::weak_ptr<ControlRoute> weak = route;
  asio::io_context* loop = &context.loop;
  context.pairing_manager.on_devices_removed(
      [weak, loop](const std::vector<std::string>& ids, bool all) {
        asio::post(*loop, [weak, ids, all] {
          if (auto r = weak.lock()) r->registry.revoke(ids, all);
        });
      });

  app.websocket(CONTROL_PATH,
                [route](http::WebSocketUpgrade& upgrade) { return route->serve(upgrade); });
}

}  // namespace corvane::server::ws
