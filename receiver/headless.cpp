#include "receiver/headless.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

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
#include "receiver/server/app.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/utils.hpp"

namespace asio = boost::asio;

namespace corvane {
namespace {

log::Logger logger() { return log::get("receiver.headless"); }

// The first address is the one to use; a machine with several adapters a
// phone may be on lists the others after it.
void print_banner(const std::vector<std::string>& lan_ips, const std::string& code) {
  const auto& s = config::settings();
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

std::string pairing_base_url() {
  return "http://" + utils::get_lan_ip() + ":" + config::settings().PORT.text + "/";
}

}  // namespace

int run_headless() {
  const auto& s = config::settings();

  // 1. The process-wide instances, each created once; the HTTP application
  // reaches them through its context.
  asio::io_context io{1};
  std::unique_ptr<pairing::PairingManager> pairing_manager;
  std::unique_ptr<input::InputDriver> driver;
  std::unique_ptr<apps::AppManager> app_manager;
  std::unique_ptr<input::MonitorManager> monitor_manager;
  std::unique_ptr<desktop::DesktopStreamer> desktop_streamer;
  std::unique_ptr<discovery::DiscoveryServer> discovery_server;
  try {
    pairing_manager = std::make_unique<pairing::PairingManager>();
    app_manager = std::make_unique<apps::AppManager>();
    monitor_manager = std::make_unique<input::MonitorManager>();
    driver = input::get_driver();
    desktop_streamer = std::make_unique<desktop::DesktopStreamer>();
    discovery_server = std::make_unique<discovery::DiscoveryServer>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  AppContext context{.pairing_manager = *pairing_manager};
  context.loop = &io;
  context.driver = driver.get();
  context.app_manager = app_manager.get();
  context.monitor_manager = monitor_manager.get();
  context.discovery_server = discovery_server.get();
  context.desktop_streamer = desktop_streamer.get();
  context.stop_desktop_stream = [streamer = desktop_streamer.get()] { streamer->stop(); };

  // 2. Logging.
  log::setup_logging();

  // 3.-5. Application, LAN address, first pairing code.
  auto app = create_app(context);
  std::vector<std::string> lan_ips = utils::get_lan_ips();
  pairing::PairingCode code = pairing_manager->generate_code();

  // 6. Banner.
  print_banner(lan_ips, code.code);
  // After the banner: the pairing link as a QR code, and a fresh code
  // whenever the pending one can no longer be used.
  auto pairing_console =
      pairing::PairingConsole::attach(io, *pairing_manager, pairing_base_url, write_stdout);

  // 7. The discovery responder.
  discovery_server->start();

  // 8. The HTTP server on this thread until it stops.
  http::Server server(io, *app);
  try {
    server.listen(s.HOST, s.PORT.value);
  } catch (const http::ListenError& e) {
    logger()->error("{}", e.what());
    log::drain_logging();
    return 1;
  }
  for (const auto& endpoint : server.local_endpoints()) {
    logger()->info("Server listening on {}:{}", endpoint.address().to_string(), endpoint.port());
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code& ec, int) {
    if (!ec) {
      logger()->info("Shutting down");
      io.stop();
    }
  });
  io.run();
  log::drain_logging();
  return 0;
}

}  // namespace corvane
