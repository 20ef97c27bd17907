// /api/monitors: the monitor list, the constraint settings, warp and cycle.
#include <cstdint>
#include <limits>
#include <string>

#include "receiver/input/monitors.hpp"
#include "receiver/server/http/validation.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"

namespace corvane::routes::api {
namespace {

struct MonitorSettings {
  bool lock_to_monitor = false;
  std::int64_t active_index = -1;
  std::int64_t edge_resistance = 0;
};

// Reads the typed members of a settings body; a member that is present with
// the wrong type becomes a 422 problem.
class SettingsReader {
 public:
  explicit SettingsReader(const Json& body) : _body(body) {}

  bool boolean(const char* key, bool fallback) {
    auto it = _body.find(key);
    if (it == _body.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    _problem("bool_type", key, "Input should be a valid boolean", *it);
    return fallback;
  }

  std::int64_t integer(const char* key, std::int64_t fallback) {
    auto it = _body.find(key);
    if (it == _body.end()) return fallback;
    if (it->is_number_unsigned()) {
      // Beyond int64: still an integer, and out of every range it is used in.
      std::uint64_t value = it->get<std::uint64_t>();
      constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return static_cast<std::int64_t>(value > MAX ? MAX : value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    _problem("int_type", key, "Input should be a valid integer", *it);
    return fallback;
  }

  void validate() const {
    if (!_problems.empty()) throw http::ValidationError(_problems);
  }

 private:
  void _problem(const char* type, const char* key, const char* msg, const Json& input) {
    _problems.push_back(http::make_problem(type, Json::array({"body", key}), msg, input));
  }

  const Json& _body;
  Json _problems = Json::array();
};

MonitorSettings read_settings(const http::Request& request) {
  auto body = http::JsonBody::parse(request);
  SettingsReader reader(body.value());
  MonitorSettings settings;
  settings.lock_to_monitor = reader.boolean("lock_to_monitor", false);
  settings.active_index = reader.integer("active_index", -1);
  settings.edge_resistance = reader.integer("edge_resistance", 0);
  reader.validate();
  return settings;
}

}  // namespace

void register_monitor_routes(http::Router& router, AppContext& context) {
  const std::string base = std::string(PREFIX) + "/monitors";

  router.add("GET", base, [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    input::MonitorManager& monitors = context.monitor_manager;
    monitors.refresh();
    const input::MonitorInfo* cursor = monitors.get_cursor_monitor();
    Json body;
    body["monitors"] = monitors.to_dict_list();
    body["active_index"] = monitors.active_index();
    body["cursor_monitor"] = cursor != nullptr ? cursor->index : 0;
    body["lock_to_monitor"] = monitors.lock_to_monitor();
    body["edge_resistance"] = monitors.edge_resistance();
    return http::json_response(body);
  });

  // Every member the body omits takes its default and is applied too.
  router.add("POST", base + "/settings", [&context](http::Request& request) {
    MonitorSettings settings = read_settings(request);
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    input::MonitorManager& monitors = context.monitor_manager;
    monitors.set_lock_to_monitor(settings.lock_to_monitor);
    monitors.set_active_index(settings.active_index);
    monitors.set_edge_resistance(settings.edge_resistance);
    return http::json_response(Json{{"status", "ok"}});
  });

  router.add("POST", base + "/warp/{index}", [&context](http::Request& request) {
    std::int64_t index = http::path_int(request, "index");
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    if (!context.monitor_manager.warp_to_monitor(index)) {
      return http::detail_response(404, "monitor_not_found");
    }
    return http::json_response(Json{{"status", "ok"}, {"monitor", index}});
  });

  router.add("POST", base + "/cycle", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    int monitor = context.monitor_manager.cycle_monitor(1);
    return http::json_response(Json{{"status", "ok"}, {"monitor", monitor}});
  });
}

}  // namespace corvane::routes::api
