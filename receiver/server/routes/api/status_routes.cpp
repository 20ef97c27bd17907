/*
 * Answers the status request, without asking for a token, from a body serialised once when the
 * route is registered. serialise_status_body fills in placeholders for the two changing values and
 * cuts the text around them. The handler joins the pieces again with the current values, so no
 * JSON is built per request.
 */
#include <chrono>
#include <cmath>
#include <string>

#include "receiver/config.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/server/routes/api/api.hpp"

namespace corvane::routes::api {
namespace {

// The body of /api/status in three fixed pieces around the two values that
// change, serialised once: what comes before "paired", what lies between it
// and "uptime_s", and what follows.
struct StatusBody {
  std::string head, middle, tail;
};

StatusBody serialise_status_body() {
  Json features;
  for (const char* flag : {"trackpad", "keyboard", "media", "browser", "apps", "files", "remote"}) {
    features[flag] = true;
  }
  Json body;
  body["name"] = config::APP_NAME;
  body["version"] = config::VERSION;
  body["paired"] = false;
  body["uptime_s"] = 0;
  body["features"] = std::move(features);
  const std::string text = http::json_response(body).body;
  // These must match the serialised placeholders exactly: no blank after the colon, and the values
  // false and 0 set above. "paired" must also come before "uptime_s", since the second search
  // starts at the first match.
  const std::string paired = "\"paired\":false";
  const std::string uptime = "\"uptime_s\":0";
  const auto p = text.find(paired);
  const auto u = text.find(uptime, p);
  // The paired text is 14 characters long: with p = 100 and u = 115 the middle keeps 115 - 100 -
  // 14 = 1 character, the comma.
  return StatusBody{text.substr(0, p) + "\"paired\":",
                    text.substr(p + paired.size(), u - p - paired.size()) + "\"uptime_s\":",
                    text.substr(u + uptime.size())};
}

}  // namespace

void register_status_routes(http::Router& router, AppContext& context) {
  router.add("GET", std::string(PREFIX) + "/status",
             [&context, body = serialise_status_body()](http::Request&) {
               bool paired = context.pairing_manager.is_paired();
               double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                             context.api_start_time)
                                   .count();
               http::Response response;
               // The extra 32 bytes cover "false" (5) and the longest 64-bit number (20).
               response.body.reserve(body.head.size() + body.middle.size() + body.tail.size() + 32);
               response.body += body.head;
               response.body += paired ? "true" : "false";
               response.body += body.middle;
               response.body += std::to_string(static_cast<std::int64_t>(std::nearbyint(uptime)));
               response.body += body.tail;
               return response;
             });
}

}  // namespace corvane::routes::api
