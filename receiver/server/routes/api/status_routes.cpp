#include <chrono>
#include <cmath>

#include "receiver/config.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/server/routes/api/api.hpp"

namespace corvane::routes::api {

void register_status_routes(http::Router& router, AppContext& context) {
  router.add("GET", std::string(PREFIX) + "/status", [&context](http::Request&) {
    bool paired = context.pairing_manager.is_paired();
    double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                  context.api_start_time)
                        .count();
    Json features;
    for (const char* flag : {"trackpad", "keyboard", "media", "browser", "apps", "files", "remote"}) {
      features[flag] = true;
    }
    Json body;
    body["name"] = config::APP_NAME;
    body["version"] = config::VERSION;
    body["paired"] = paired;
    body["uptime_s"] = static_cast<std::int64_t>(std::nearbyint(uptime));
    body["features"] = std::move(features);
    return http::json_response(body);
  });
}

}  // namespace corvane::routes::api
