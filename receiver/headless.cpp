#include "receiver/headless.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/config.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/driver_choice.hpp"
#include "receiver/input/input_driver.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/instance_claim.hpp"
#include "receiver/instances.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/console.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/dpi_awareness.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/standard_streams.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/utils.hpp"

namespace asio = boost::asio;

namespace corvane {
namespace {

log::Logger logger() { return log::get("receiver.headless"); }

// The longest a console-end handler waits for the ordered stop: Windows
// ends the process five seconds after a console is closed.
constexpr std::chrono::milliseconds CONSOLE_END_WAIT{4500};

// The first address is the one to use; a machine with several adapters a
// phone may be on lists the others after it. A receiver that listens on one
// address only shows that one, and says so when phones cannot reach it.
// Written in one piece, as every console block is, so that log lines of
// other threads never land inside it.
void print_banner(const config::Settings& s, const utils::AdvertisedAddresses& where,
                  const std::string& code, const std::string& desktop) {
  const auto& addresses = where.addresses;
  std::string text = std::string("\n  ") + config::APP_NAME + " v" + config::VERSION + "\n";
  if (!desktop.empty()) text += "  Driving " + desktop + "\n";
  text += "  Listening on " + utils::http_url(addresses.front(), s.PORT.text) + "\n";
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    text += "  Also reachable at " + utils::http_url(addresses[i], s.PORT.text) + "\n";
  }
  if (!where.reachable_from_lan) {
    text += "  Phones on the network cannot reach this address (CORVANE_HOST=" + s.HOST +
            ");\n  unset CORVANE_HOST to listen on every interface.\n";
  }
  text += "  Pairing code: " + code + "\n\n";
  platform::write_standard_output(text);
}

void write_stdout(const std::string& text) { platform::write_standard_output(text); }

// CORVANE_LOG_LEVEL sets the console's level. On a terminal the access log
// is written at DEBUG: a page load alone makes two dozen lines, which would
// push the pairing code and its QR code out of an 80x24 window within
// seconds. Redirected to a file or a pipe, nothing scrolls away, and the
// lines stay at INFO.
void configure_console_logging() {
  if (auto text = config::process_env("CORVANE_LOG_LEVEL")) {
    if (auto level = log::parse_level(*text)) {
      log::set_level(*level);
    } else {
      logger()->warn("CORVANE_LOG_LEVEL '{}' is not one of debug, info, warning: using info",
                     log::safe(*text));
    }
  }
  if (platform::standard_error_is_terminal()) {
    http::set_access_log_level(spdlog::level::debug);
    if (!logger()->should_log(spdlog::level::debug)) {
      logger()->info(
          "Requests are not logged on this terminal; CORVANE_LOG_LEVEL=debug shows them");
    }
  }
}

std::string pairing_base_url(const config::Settings& settings) {
  auto where = utils::advertised_addresses(settings.HOST, utils::get_lan_ips());
  return utils::http_url(where.addresses.front(), settings.PORT.text);
}

}  // namespace

int run_headless(const config::Settings& settings) {
  // The platform and the process-wide instances, each created once; the
  // HTTP application reaches them through its context.
  std::unique_ptr<Instances> instances;
  try {
    instances = std::make_unique<Instances>(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  asio::io_context& io = instances->io;
  pairing::PairingManager& pairing_manager = *instances->pairing_manager;

  // A Windows console shows UTF-8 and colours only when asked to.
  const bool console_colours = platform::prepare_console_output();
  log::setup_logging();
  configure_console_logging();
  log_dpi_awareness();

  // The application, the addresses the banner shows and the first pairing code.
  auto app = create_app(*instances->context);
  auto where = utils::advertised_addresses(settings.HOST, utils::get_lan_ips());
  pairing::PairingCode code = pairing_manager.generate_code();
  print_banner(settings, where, code.code, instances->platform->desktop_name());
  // After the banner: the pairing link as a QR code, and a fresh code
  // whenever the pending one can no longer be used.
  auto pairing_console = pairing::PairingConsole::attach(
      io, pairing_manager, [&settings] { return pairing_base_url(settings); }, write_stdout);
  pairing_console->set_colours(console_colours);
  instances->discovery_server->start();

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
    request_server_shutdown(io, server);
  });
  // A Windows console closed, or the session ending: the same ordered stop,
  // finished before the handler returns (the system ends the process then).
  struct ConsoleEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
  };
  auto console_end = std::make_shared<ConsoleEnd>();
  platform::on_console_end([&io, &server, console_end] {
    logger()->info("The console or the session is ending");
    request_server_shutdown(io, server);
    std::unique_lock lock(console_end->mutex);
    console_end->cv.wait_for(lock, CONSOLE_END_WAIT, [&] { return console_end->ended; });
  });
  run_server_loop(io);
  logger()->info("Server stopped");
  remove_own_pid_file();
  log::drain_logging();
  {
    std::lock_guard lock(console_end->mutex);
    console_end->ended = true;
  }
  console_end->cv.notify_all();
  return 0;
}

}  // namespace corvane
