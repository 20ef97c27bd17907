#include "tests/support/virtual_app.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/driver_choice.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/application.hpp"

namespace corvane::testing {

VirtualApp::VirtualApp(boost::asio::io_context& loop, const config::Settings& settings,
                       const std::filesystem::path& data_dir, pairing::WallClock clock) {
  pairing = std::make_unique<pairing::PairingManager>(data_dir, std::move(clock));
  platform = platform::select_platform([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "CORVANE_PLATFORM") return "virtual";
    return std::nullopt;
  });
  driver = input::get_driver(*platform);
  monitors = std::make_unique<input::MonitorManager>(input::monitor_platform(*platform));
  apps = std::make_unique<apps::AppManager>(
      data_dir / "apps.json", std::vector<apps::AppCandidate>{},
      [this](const std::string& program, const std::vector<std::string>& args) {
        return platform->start_detached(program, args);
      });
  discovery = std::make_unique<discovery::DiscoveryServer>(discovery::DiscoveryConfig{});
  streamer = std::make_unique<desktop::DesktopStreamer>(desktop::streamer_platform(*platform));
  context = std::make_unique<AppContext>(AppContext{.settings = settings,
                                                    .loop = loop,
                                                    .platform = *platform,
                                                    .pairing_manager = *pairing,
                                                    .driver = *driver,
                                                    .monitor_manager = *monitors,
                                                    .app_manager = *apps,
                                                    .discovery_server = *discovery,
                                                    .desktop_streamer = *streamer});
  app = create_app(*context);
}

VirtualApp::~VirtualApp() = default;

}  // namespace corvane::testing
