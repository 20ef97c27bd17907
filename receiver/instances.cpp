#include "receiver/instances.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/clipboard/service.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/driver_choice.hpp"
#include "receiver/input/foreground_watch.hpp"
#include "receiver/input/input_driver.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/dpi_awareness.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/http/server.hpp"

namespace asio = boost::asio;

namespace corvane {
namespace {

log::Logger logger() { return log::get("receiver.instances"); }

// The longest the loop keeps running after shutdown for work still queued.
constexpr std::chrono::seconds SHUTDOWN_DRAIN{2};
// How long the loop may stay quiet before the drain counts as done.
constexpr std::chrono::milliseconds SHUTDOWN_QUIET{20};

// The programs the catalogue's first start looks for: those the desktop
// lists where it lists them, else the table of common Windows programs.
std::vector<apps::AppCandidate> app_candidates(platform::Platform& platform) {
  std::optional<std::vector<platform::InstalledProgram>> installed = platform.installed_programs();
  if (!installed) return apps::candidate_table();
  std::vector<apps::AppCandidate> candidates;
  for (platform::InstalledProgram& program : *installed) {
    candidates.push_back(apps::AppCandidate{std::move(program.name),
                                            {std::move(program.program)},
                                            std::move(program.icon),
                                            std::move(program.args)});
  }
  return candidates;
}

}  // namespace

Instances::Instances(const config::Settings& settings,
                     const std::function<void(platform::Platform&)>& with_platform) {
  platform = platform::select_platform(platform::environment_variable);
  if (with_platform) with_platform(*platform);
  const std::filesystem::path data_dir = platform::path_from_utf8(config::data_dir());
  pairing_manager = std::make_unique<pairing::PairingManager>(data_dir);
  app_manager = std::make_unique<apps::AppManager>(
      data_dir / apps::APPS_FILE, app_candidates(*platform),
      [&desktop = *platform](const std::string& program, const std::vector<std::string>& args) {
        return desktop.start_detached(program, args);
      });
  monitor_manager = std::make_unique<input::MonitorManager>(input::monitor_platform(*platform));
  try {
    driver = input::get_driver(*platform);
  } catch (const std::runtime_error& e) {
    if (platform->has_desktop()) throw;
    // Away from Windows without a desktop: say how to get one.
    throw std::runtime_error(std::string(e.what()) +
                             ". Away from Windows, CORVANE_PLATFORM=x11 drives the X display that "
                             "DISPLAY names (none is set here) and CORVANE_PLATFORM=virtual the "
                             "stand-in desktop");
  }
  foreground_watch = std::make_unique<input::ForegroundWatch>(
      [&desktop = *platform] { return desktop.foreground_state(); });
  desktop_streamer =
      std::make_unique<desktop::DesktopStreamer>(desktop::streamer_platform(*platform));
  discovery_server =
      std::make_unique<discovery::DiscoveryServer>(discovery::config_from_settings(settings));
  clipboard = std::make_unique<clipboard::ClipboardService>(platform->make_clipboard(),
                                                            data_dir / clipboard::SETTINGS_FILE);
  context.reset(new AppContext{.settings = settings,
                               .loop = io,
                               .platform = *platform,
                               .pairing_manager = *pairing_manager,
                               .driver = *driver,
                               .monitor_manager = *monitor_manager,
                               .app_manager = *app_manager,
                               .discovery_server = *discovery_server,
                               .desktop_streamer = *desktop_streamer,
                               .clipboard = clipboard.get(),
                               .foreground_watch = foreground_watch.get()});
}

Instances::~Instances() = default;

void log_dpi_awareness() {
  platform::DpiAwareness awareness = platform::dpi_awareness();
  if (!awareness.applied.empty()) {
    logger()->info("DPI awareness: {} (manifest: {})", awareness.applied, awareness.declared);
  }
}

void request_server_shutdown(asio::io_context& io, http::Server& server,
                             std::uint16_t ws_close_code) {
  asio::post(io, [&io, &server, ws_close_code] {
    asio::co_spawn(io, server.shutdown(ws_close_code),
                   [&io](const std::exception_ptr&) { io.stop(); });
  });
}

void run_server_loop(asio::io_context& io) {
  io.run();
  io.restart();
  // What is queued, and what it sets off, runs; waits that would outlast the
  // server (the pairing code's expiry timer) do not hold the exit up: the
  // drain ends once a short spell passes with nothing to run.
  const auto deadline = std::chrono::steady_clock::now() + SHUTDOWN_DRAIN;
  while (!io.stopped() && std::chrono::steady_clock::now() < deadline) {
    if (io.run_for(SHUTDOWN_QUIET) == 0) break;
  }
}

}  // namespace corvane
