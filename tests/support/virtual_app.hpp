#pragma once
// The receiver's application in-process over the virtual platform: every
// manager the routes use, with their files in a data folder, and the
// application create_app builds on them. Members go in reverse order.
#include <filesystem>
#include <memory>

#include "receiver/app_context.hpp"
#include "receiver/config.hpp"
#include "receiver/pairing/manager.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane {
namespace apps {
class AppManager;
}
namespace desktop {
class DesktopStreamer;
}
namespace discovery {
class DiscoveryServer;
}
namespace input {
class InputDriver;
class MonitorManager;
}  // namespace input
namespace platform {
class Platform;
}
namespace http {
class Application;
}
}  // namespace corvane

namespace corvane::testing {

struct VirtualApp {
  // `settings` and `loop` must outlive the app.
  VirtualApp(boost::asio::io_context& loop, const config::Settings& settings,
             const std::filesystem::path& data_dir,
             pairing::WallClock clock = pairing::system_wall_clock);
  ~VirtualApp();
  VirtualApp(const VirtualApp&) = delete;
  VirtualApp& operator=(const VirtualApp&) = delete;

  std::unique_ptr<pairing::PairingManager> pairing;
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<input::InputDriver> driver;
  std::unique_ptr<input::MonitorManager> monitors;
  std::unique_ptr<apps::AppManager> apps;
  std::unique_ptr<discovery::DiscoveryServer> discovery;
  std::unique_ptr<desktop::DesktopStreamer> streamer;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<http::Application> app;
};

}  // namespace corvane::testing
