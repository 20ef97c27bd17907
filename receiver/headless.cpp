#include "receiver/headless.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/config.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/base.hpp"
#include "receiver/input/driver.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/console.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/dpi_awareness.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/utils.hpp"

namespace asio = boost::asio;

namespace corvane {
namespace {

log::Logger logger() { return log::get("receiver.headless"); }

// The longest the loop keeps running after shutdown for work still queued.
constexpr std::chrono::seconds SHUTDOWN_DRAIN{2};

// The first address is the one to use; a machine with several adapters a
// phone may be on lists the others after it.
void print_banner(const config::Settings& s, const std::vector<std::string>& lan_ips,
                  const std::string& code) {
  std::printf("\n  %s v%s\n  Listening on http://%s:%s/\n", config::APP_NAME, config::VERSION,
              lan_ips.front().c_str(), s.PORT.text.c_str());
  for (std::size_t i = 1; i < lan_ips.size(); ++i) {
    std::printf("  Also reachable at http://%s:%s/\n", lan_ips[i].c_str(), s.PORT.text.c_str());
  }
  std::printf("  Pairing code: %s\n\n", code.c_str());
  std::fflush(stdout);
}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string pairing_base_url(const config::Settings& settings) {
  return "http://" + utils::get_lan_ip() + ":" + settings.PORT.text + "/";
}

}  // namespace

int run_headless(const config::Settings& settings) {
  // The platform and the process-wide instances, each created once; the
  // HTTP application reaches them through its context.
  // Declared in the order of creation, so that they go in reverse order.
  asio::io_context io{1};
  std::unique_ptr<platform::Platform> desktop_platform;
  std::unique_ptr<pairing::PairingManager> pairing_manager;
  std::unique_ptr<apps::AppManager> app_manager;
  std::unique_ptr<input::MonitorManager> monitor_manager;
  std::unique_ptr<input::InputDriver> driver;
  std::unique_ptr<desktop::DesktopStreamer> desktop_streamer;
  std::unique_ptr<discovery::DiscoveryServer> discovery_server;
  try {
    desktop_platform = platform::select_platform(platform::environment_variable);
    const std::filesystem::path data_dir = platform::path_from_utf8(config::data_dir());
    pairing_manager = std::make_unique<pairing::PairingManager>(data_dir);
    app_manager = std::make_unique<apps::AppManager>(
        data_dir / apps::APPS_FILE, apps::candidate_table(),
        [&platform = *desktop_platform](const std::string& program,
                                        const std::vector<std::string>& args) {
          return platform.start_detached(program, args);
        });
    monitor_manager =
        std::make_unique<input::MonitorManager>(input::monitor_platform(*desktop_platform));
    driver = input::get_driver(*desktop_platform);
    desktop_streamer =
        std::make_unique<desktop::DesktopStreamer>(desktop::streamer_platform(*desktop_platform));
    discovery_server =
        std::make_unique<discovery::DiscoveryServer>(discovery::config_from_settings(settings));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  AppContext context{.settings = settings,
                     .loop = io,
                     .platform = *desktop_platform,
                     .pairing_manager = *pairing_manager,
                     .driver = *driver,
                     .monitor_manager = *monitor_manager,
                     .app_manager = *app_manager,
                     .discovery_server = *discovery_server,
                     .desktop_streamer = *desktop_streamer};

  log::setup_logging();
  platform::DpiAwareness awareness = platform::dpi_awareness();
  if (!awareness.applied.empty()) {
    logger()->info("DPI awareness: {} (manifest: {})", awareness.applied, awareness.declared);
  }

  // The application, the addresses the banner shows and the first pairing code.
  auto app = create_app(context);
  std::vector<std::string> lan_ips = utils::get_lan_ips();
  pairing::PairingCode code = pairing_manager->generate_code();

  print_banner(settings, lan_ips, code.code);
  // After the banner: the pairing link as a QR code, and a fresh code
  // whenever the pending one can no longer be used.
  auto pairing_console =
      pairing::PairingConsole::attach(
          io, *pairing_manager, [&settings] { return pairing_base_url(settings); }, write_stdout);
  discovery_server->start();

  // The HTTP server on this thread until a signal stops it.
  http::Server server(io, *app);
  try {
    server.listen(settings.HOST, settings.PORT.value);
  } catch (const http::ListenError& e) {
    logger()->error("{}", e.what());
    log::drain_logging();
    return 1;
  }
  for (const auto& endpoint : server.local_endpoints()) {
    logger()->info("Server listening on {}:{}", endpoint.address().to_string(), endpoint.port());
  }
  // Stopping: no new connections, every session closed and torn down while
  // the instances above still exist, then the loop ends. What the closed
  // connections still have in flight (a posted frame send, a close frame)
  // runs before anything is destroyed; objects then go in reverse order.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io, &server](const boost::system::error_code& ec, int) {
    if (ec) return;
    logger()->info("Shutting down");
    asio::co_spawn(io, server.shutdown(), [&io](std::exception_ptr) { io.stop(); });
  });
  io.run();
  io.restart();
  io.run_for(SHUTDOWN_DRAIN);
  logger()->info("Server stopped");
  log::drain_logging();
  return 0;
}

}  // namespace corvane
