#include "receiver/tray/tray_menu.hpp"

#include "receiver/apps/manager.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/tray/status_window.hpp"
#include "receiver/updater/manager.hpp"

namespace corvane::tray {

TrayMenu::TrayMenu(pairing::PairingManager& pairing_manager, apps::AppManager& app_manager,
                   discovery::DiscoveryServer& discovery_server,
                   updater::UpdateManager& update_manager, StatusWindow& gui,
                   std::function<void()> on_quit)
    : _pairing(pairing_manager),
      _apps(app_manager),
      _discovery(discovery_server),
      _updates(update_manager),
      _gui(gui),
      _on_quit(std::move(on_quit)) {}

MenuActions TrayMenu::_actions() const {
  auto* self = const_cast<TrayMenu*>(this);
  MenuActions a;
  a.show = [self] { self->_on_show(); };
  a.toggle_discovery = [self] { self->_on_toggle_discovery(); };
  a.revoke = [self](const std::string& id) { self->_on_revoke(id); };
  a.revoke_all = [self] { self->_on_revoke_all(); };
  a.launch = [self](const std::string& id) { self->_on_launch(id); };
  a.check_update = [self] { self->_on_check_update(); };
  a.apply_update = [self] { self->_on_apply_update(); };
  a.quit = _on_quit;
  return a;
}

Menu TrayMenu::build() const {
  MenuState state;
  state.discovery_enabled = _discovery.enabled();
  state.devices = _pairing.devices();
  state.apps = _apps.apps();
  state.latest = _updates.latest();
  return build_tray_menu(state, _actions());
}

void TrayMenu::_on_show() { _gui.show(); }

void TrayMenu::_on_toggle_discovery() { _discovery.set_enabled(!_discovery.enabled()); }

void TrayMenu::_on_revoke(const std::string& device_id) {
  _pairing.revoke_device(device_id);
  if (_rebuild) _rebuild();
}

void TrayMenu::_on_revoke_all() {
  _pairing.revoke_all();
  if (_rebuild) _rebuild();
}

void TrayMenu::_on_launch(const std::string& app_id) { _apps.launch(app_id); }

void TrayMenu::_on_check_update() { _gui.show_update_check(); }

void TrayMenu::_on_apply_update() {
  std::optional<updater::UpdateInfo> latest = _updates.latest();
  if (!latest) return;
  _gui._show_update_view(latest);
  _gui.show();
}

}  // namespace corvane::tray
