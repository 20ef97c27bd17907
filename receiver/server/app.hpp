#pragma once
// Builds the receiver's HTTP application from the process-wide instances.
#include <chrono>
#include <functional>
#include <memory>

#include "receiver/server/http/application.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane {

namespace pairing {
class PairingManager;
}
namespace input {
class InputDriver;
class MonitorManager;
}
namespace apps {
class AppManager;
}
namespace discovery {
class DiscoveryServer;
}
namespace desktop {
class DesktopStreamer;
}

// The process-wide instances the application's routes call. Later features
// (monitors, input driver, streamer, app catalogue) join here.
struct AppContext {
  pairing::PairingManager& pairing_manager;
  // The server's event loop, on which every route and session runs.
  boost::asio::io_context* loop = nullptr;
  // The process-wide input driver, chosen once at start-up.
  input::InputDriver* driver = nullptr;
  // The monitor list and pointer constraints (/api/monitors, monitor_*).
  input::MonitorManager* monitor_manager = nullptr;
  // The app catalogue (/api/apps).
  apps::AppManager* app_manager = nullptr;
  // The LAN discovery responder.
  discovery::DiscoveryServer* discovery_server = nullptr;
  // Stops a running desktop stream; empty until the streamer exists.
  std::function<void()> stop_desktop_stream = {};
  // The desktop streamer (rd_* messages).
  desktop::DesktopStreamer* desktop_streamer = nullptr;
  // From here /api/status counts its uptime.
  std::chrono::steady_clock::time_point api_start_time = std::chrono::steady_clock::now();
};

std::unique_ptr<http::Application> create_app(AppContext& context);

}  // namespace corvane
