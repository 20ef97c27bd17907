#include "receiver/server/app.hpp"

#include <filesystem>

#include "receiver/config.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/ws/control_route.hpp"

namespace corvane {

std::unique_ptr<http::Application> create_app(AppContext& context) {
  http::CorsPolicy cors;
  cors.allow_methods = {"GET", "POST", "DELETE"};
  auto app = std::make_unique<http::Application>(config::APP_NAME, config::VERSION, cors);

  routes::api::register_routes(app->router(), context);
  server::ws::register_control_route(*app, context);

  // Decided once: a controller folder created later is served after a restart.
  std::filesystem::path controller =
      platform::path_from_utf8(config::get_base_path()) / "controller";
  std::error_code ec;
  if (std::filesystem::is_directory(controller, ec)) {
    app->mount_static(http::StaticFiles(controller, /*html=*/true));
  }
  return app;
}

}  // namespace corvane
