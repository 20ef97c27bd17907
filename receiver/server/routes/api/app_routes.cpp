// The app catalogue over REST: list, launch, add and remove entries.
#include "receiver/apps/manager.hpp"
#include "receiver/server/http/validation.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"

namespace corvane::routes::api {

void register_app_routes(http::Router& router, AppContext& context) {
  apps::AppManager& manager = context.app_manager;
  const std::string base = std::string(PREFIX) + "/apps";

  router.add("GET", base, [&context, &manager](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    return http::json_response(Json{{"apps", manager.list_public()}});
  });

  router.add("POST", base + "/launch", [&context, &manager](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    auto body = http::JsonBody::parse(request);
    std::string id = body.string("id");
    body.validate();
    if (!manager.launch(id)) return http::detail_response(404, "app_not_found");
    return http::json_response(Json{{"status", "ok"}});
  });

  router.add("POST", base, [&context, &manager](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    auto body = http::JsonBody::parse(request);
    std::string name = body.string("name");
    std::string path = body.string("path");
    std::string icon = body.string("icon", apps::DEFAULT_ICON);
    body.validate();
    if (apps::has_control_character(path)) {
      throw http::ValidationError(Json::array(
          {http::make_problem("value_error", Json::array({"body", "path"}),
                              "Value error, the path must not hold control characters", path)}));
    }
    apps::AppEntry entry = manager.add(std::move(name), std::move(path), std::move(icon));
    Json reply;
    reply["status"] = "ok";
    reply["app"] = apps::public_json(entry);
    return http::json_response(reply);
  });

  router.add("DELETE", base + "/{app_id}", [&context, &manager](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    if (!manager.remove(request.path_params.at("app_id"))) {
      return http::detail_response(404, "app_not_found");
    }
    return http::json_response(Json{{"status", "ok"}});
  });
}

}  // namespace corvane::routes::api
