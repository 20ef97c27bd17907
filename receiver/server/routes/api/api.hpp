#pragma once
// The REST routes under /api, registered in the order docs/protocol.md
// lists them.
#include "receiver/app_context.hpp"
#include "receiver/server/http/router.hpp"

namespace corvane::routes::api {

inline constexpr const char* PREFIX = "/api";

void register_routes(http::Router& router, AppContext& context);

void register_status_routes(http::Router& router, AppContext& context);
void register_pairing_routes(http::Router& router, AppContext& context);
void register_device_routes(http::Router& router, AppContext& context);
void register_macro_routes(http::Router& router, AppContext& context);
void register_app_routes(http::Router& router, AppContext& context);
void register_monitor_routes(http::Router& router, AppContext& context);
void register_upload_routes(http::Router& router, AppContext& context);

}  // namespace corvane::routes::api
