#pragma once
// The platform and the process-wide instances both run modes use, created
// once at start-up in this order and destroyed in reverse, with the server's
// event loop and the context the HTTP application reaches them through.
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "receiver/app_context.hpp"
#include "receiver/config.hpp"

namespace corvane {

namespace http {
class Server;
}
namespace clipboard {
class ClipboardService;
}

class Instances {
 public:
  // Selects the platform, hands it to `with_platform` (which may throw to
  // end start-up there), and creates the instances. Throws what their
  // creation throws (an unknown platform, no input driver).
  explicit Instances(const config::Settings& settings,
                     const std::function<void(platform::Platform&)>& with_platform = {});
  ~Instances();
  Instances(const Instances&) = delete;
  Instances& operator=(const Instances&) = delete;

  boost::asio::io_context io{1};
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<pairing::PairingManager> pairing_manager;
  std::unique_ptr<apps::AppManager> app_manager;
  std::unique_ptr<input::MonitorManager> monitor_manager;
  std::unique_ptr<input::InputDriver> driver;
  std::unique_ptr<input::ForegroundWatch> foreground_watch;
  std::unique_ptr<desktop::DesktopStreamer> desktop_streamer;
  std::unique_ptr<discovery::DiscoveryServer> discovery_server;
  std::unique_ptr<clipboard::ClipboardService> clipboard;
  std::unique_ptr<AppContext> context;
};

// Logs the DPI awareness the process runs with, once logging is set up.
void log_dpi_awareness();

// Any thread: the server's ordered stop. On the loop: no new connections,
// every session closed and torn down while the instances still exist, then
// the loop ends.
void request_server_shutdown(boost::asio::io_context& io, http::Server& server,
                             std::uint16_t ws_close_code = 1001);

// Runs the loop until it is stopped, then once more (at most a short while)
// for what the closed connections still have in flight, so that it runs
// before anything is destroyed.
void run_server_loop(boost::asio::io_context& io);

}  // namespace corvane
