#pragma once
// The settings and the process-wide instances the receiver's routes reach,
// created once at start-up (headless.cpp) and outliving the application.
#include <chrono>

#include "receiver/config.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane {

namespace platform {
class Platform;
}
namespace pairing {
class PairingManager;
}
namespace input {
class InputDriver;
class MonitorManager;
class ForegroundWatch;
}  // namespace input
namespace apps {
class AppManager;
}
namespace discovery {
class DiscoveryServer;
}
namespace desktop {
class DesktopStreamer;
}
namespace clipboard {
class ClipboardService;
}

struct AppContext {
  const config::Settings& settings;
  // The server's event loop, on which every route and session runs.
  boost::asio::io_context& loop;
  // The desktop this process drives, selected once at start-up.
  platform::Platform& platform;
  pairing::PairingManager& pairing_manager;
  // The process-wide input driver, chosen once at start-up.
  input::InputDriver& driver;
  // The monitor list and pointer constraints (/api/monitors, monitor_*).
  input::MonitorManager& monitor_manager;
  // The app catalogue (/api/apps).
  apps::AppManager& app_manager;
  // The LAN discovery responder.
  discovery::DiscoveryServer& discovery_server;
  // The desktop streamer (rd_* messages).
  desktop::DesktopStreamer& desktop_streamer;
  // The clipboard messages' service; null where the receiver offers none.
  clipboard::ClipboardService* clipboard = nullptr;
  // From here /api/status counts its uptime.
  std::chrono::steady_clock::time_point api_start_time = std::chrono::steady_clock::now();
  // Whether input reaches the program in front; null: not asked.
  input::ForegroundWatch* foreground_watch = nullptr;
};

}  // namespace corvane
