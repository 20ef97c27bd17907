/*
 * Lists the known devices and revokes one by its id. Both handlers return the bearer refusal
 * before they touch the device data. They keep a reference to the context, so it must outlive the
 * router.
 */
#include "receiver/pairing/manager.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"

namespace corvane::routes::api {

void register_device_routes(http::Router& router, AppContext& context) {
  const std::string base = std::string(PREFIX) + "/devices";

  router.add("GET", base, [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    // Created as an array, so that a reply without devices holds [] and not null.
    Json devices = Json::array();
    for (const auto& device : context.pairing_manager.devices()) {
      devices.push_back(pairing::public_json(device));
    }
    return http::json_response(Json{{"devices", devices}});
  });

  router.add("DELETE", base + "/{device_id}", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    if (!context.pairing_manager.revoke_device(request.path_params.at("device_id"))) {
      return http::detail_response(404, "device_not_found");
    }
    return http::json_response(Json{{"status", "ok"}});
  });
}

}  // namespace corvane::routes::api
