#include "receiver/server/routes/api/api.hpp"

namespace corvane::routes::api {

void register_routes(http::Router& router, AppContext& context) {
  register_status_routes(router, context);
  register_pairing_routes(router, context);
  register_device_routes(router, context);
  register_macro_routes(router, context);
  register_app_routes(router, context);
  register_monitor_routes(router, context);
  register_upload_routes(router, context);
}

}  // namespace corvane::routes::api
