#pragma once
// The tray menu's handlers over the live instances, and the menu built from
// their state at the moment it is asked for. Handlers run on the tray thread.
#include <functional>
#include <string>

#include "receiver/tray/menu.hpp"

namespace corvane::apps {
class AppManager;
}
namespace corvane::clipboard {
class ClipboardSettings;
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

  // The start at sign-in switch: whether it is on, and turning it on or
  // off (an error text, empty on success). Without it the item is not shown.
  struct SignInSwitch {
    std::function<bool()> is_on;
    std::function<std::string(bool on)> set;
  };
  void set_start_at_sign_in(SignInSwitch sign_in) { _sign_in = std::move(sign_in); }
  // Asks the user to confirm a question (Revoke All); without it, yes.
  void set_confirm(std::function<bool(const std::string& question)> confirm) {
    _confirm = std::move(confirm);
  }

  // The "Allow clipboard" switches; without them the submenu is not shown.
  void set_clipboard_settings(clipboard::ClipboardSettings* settings) { _clipboard = settings; }

  Menu build() const;

  void _on_show();
  void _on_toggle_discovery();
  void _on_toggle_start_at_sign_in();
  void _on_revoke(const std::string& device_id);
  void _on_revoke_all();
  void _on_launch(const std::string& app_id);
  void _on_check_update();
  void _on_apply_update();
  void _on_toggle_clipboard(bool to_phone);

 private:
  MenuActions _actions() const;

  pairing::PairingManager& _pairing;
  apps::AppManager& _apps;
  discovery::DiscoveryServer& _discovery;
  updater::UpdateManager& _updates;
  StatusWindow& _gui;
  std::function<void()> _on_quit;
  std::function<void()> _rebuild;
  SignInSwitch _sign_in;
  std::function<bool(const std::string&)> _confirm;
  clipboard::ClipboardSettings* _clipboard = nullptr;
};

}  // namespace corvane::tray
