// /api/monitors: the monitor list, the constraint settings, warp and cycle.
#include <cstdint>
#include <string>

#include "receiver/input/monitors.hpp"
#include "receiver/server/http/validation.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"

namespace corvane::routes::api {
namespace {

// The values of one settings request, gathered here so that the monitor manager is touched only
// after the whole body has been read.
struct MonitorSettings {
  bool lock_to_monitor = false;
  std::int64_t active_index = -1;
  std::int64_t edge_resistance = 0;
};

// The defaults match those of the struct, so the body {} gives false, -1 and 0.
MonitorSettings read_settings(const http::Request& request) {
  auto body = http::JsonBody::parse(request);
  MonitorSettings settings;
  settings.lock_to_monitor = body.boolean("lock_to_monitor", false);
  settings.active_index = body.integer("active_index", -1);
  settings.edge_resistance = body.integer("edge_resistance", 0);
  // Comes after the reads and before the return: if it throws, no setting has been applied yet.
  body.validate();
  return settings;
}

}  // namespace

void register_monitor_routes(http::Router& router, AppContext& context) {
  const std::string base = std::string(PREFIX) + "/monitors";

  router.add("GET", base, [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    input::MonitorManager& monitors = context.monitor_manager;
    // Done before the other reads, so that the list and the cursor's monitor in one reply both
    // follow the same refresh.
    monitors.refresh();
    const input::MonitorInfo* cursor = monitors.get_cursor_monitor();
    Json body;
    body["monitors"] = monitors.monitors();
    body["active_index"] = monitors.active_index();
    // The pointer is null when no monitor is found for the cursor; the reply then carries 0.
    body["cursor_monitor"] = cursor != nullptr ? cursor->index : 0;
    body["lock_to_monitor"] = monitors.lock_to_monitor();
    body["edge_resistance"] = monitors.edge_resistance();
    return http::json_response(body);
  });

  // Every member the body omits takes its default and is applied too.
  router.add("POST", base + "/settings", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    MonitorSettings settings = read_settings(request);
    input::MonitorManager& monitors = context.monitor_manager;
    monitors.set_lock_to_monitor(settings.lock_to_monitor);
    // The index goes on as it was sent, -1 included; this route does not compare it with the
    // monitor list.
    monitors.set_active_index(settings.active_index);
    monitors.set_edge_resistance(settings.edge_resistance);
    return http::json_response(Json{{"status", "ok"}});
  });

  router.add("POST", base + "/warp/{index}", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    // Read after the bearer check, so a client without a valid token gets the 401 whatever the
    // path holds.
    std::int64_t index = http::path_int(request, "index");
    if (!context.monitor_manager.warp_to_monitor(index)) {
      return http::detail_response(404, "monitor_not_found");
    }
    return http::json_response(Json{{"status", "ok"}, {"monitor", index}});
  });

  router.add("POST", base + "/cycle", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    // The step is fixed at 1, and the reply names the monitor that the call returned.
    int monitor = context.monitor_manager.cycle_monitor(1);
    return http::json_response(Json{{"status", "ok"}, {"monitor", monitor}});
  });
}

}  // namespace corvane::routes::api
