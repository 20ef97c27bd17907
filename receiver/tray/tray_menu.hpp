#pragma once
// The tray menu's handlers over the live instances, and the menu built from
// their state at the moment it is asked for. Handlers run on the tray thread.
#include <functional>

#include "receiver/tray/menu.hpp"

namespace corvane::apps {
class AppManager;
}
namespace corvane::discovery {
class DiscoveryServer;
}
namespace corvane::pairing {
class PairingManager;
}
namespace corvane::updater {
class UpdateManager;
}

namespace corvane::tray {

class StatusWindow;

class TrayMenu {
 public:
  TrayMenu(pairing::PairingManager& pairing_manager, apps::AppManager& app_manager,
           discovery::DiscoveryServer& discovery_server, updater::UpdateManager& update_manager,
           StatusWindow& gui, std::function<void()> on_quit);

  // Asked for a rebuild after Revoke and Revoke All; may be empty.
  void set_rebuild_request(std::function<void()> rebuild) { _rebuild = std::move(rebuild); }

  Menu build() const;

  void _on_show();
  void _on_toggle_discovery();
  void _on_revoke(const std::string& device_id);
  void _on_revoke_all();
  void _on_launch(const std::string& app_id);
  void _on_check_update();
  void _on_apply_update();

 private:
  MenuActions _actions() const;

  pairing::PairingManager& _pairing;
  apps::AppManager& _apps;
  discovery::DiscoveryServer& _discovery;
  updater::UpdateManager& _updates;
  StatusWindow& _gui;
  std::function<void()> _on_quit;
  std::function<void()> _rebuild;
};

}  // namespace corvane::tray
