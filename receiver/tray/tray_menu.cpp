#include "receiver/tray/tray_menu.hpp"

#include "receiver/apps/manager.hpp"
#include "receiver/clipboard/settings.hpp"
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
  a.toggle_start_at_sign_in = [self] { self->_on_toggle_start_at_sign_in(); };
  a.revoke = [self](const std::string& id) { self->_on_revoke(id); };
  a.revoke_all = [self] { self->_on_revoke_all(); };
  a.launch = [self](const std::string& id) { self->_on_launch(id); };
  a.check_update = [self] { self->_on_check_update(); };
  a.apply_update = [self] { self->_on_apply_update(); };
  a.toggle_clipboard_to_pc = [self] { self->_on_toggle_clipboard(false); };
  a.toggle_clipboard_to_phone = [self] { self->_on_toggle_clipboard(true); };
  a.quit = _on_quit;
  return a;
}

Menu TrayMenu::build() const {
  MenuState state;
  state.discovery_enabled = _discovery.enabled();
  if (_sign_in.is_on) state.start_at_sign_in = _sign_in.is_on();
  state.devices = _pairing.devices();
  state.apps = _apps.apps();
  state.latest = _updates.latest();
  if (_clipboard) state.clipboard = _clipboard->directions();
  return build_tray_menu(state, _actions());
}

void TrayMenu::_on_show() { _gui.show(); }

void TrayMenu::_on_toggle_discovery() { _discovery.set_enabled(!_discovery.enabled()); }

void TrayMenu::_on_toggle_start_at_sign_in() {
  if (!_sign_in.is_on || !_sign_in.set) return;
  const bool on = !_sign_in.is_on();
  const std::string error = _sign_in.set(on);
  if (!error.empty()) {
    _gui.update_status("\u26a0\ufe0f Start at sign-in could not be changed: " + error);
  }
  if (_rebuild) _rebuild();
}

void TrayMenu::_on_revoke(const std::string& device_id) {
  _pairing.revoke_device(device_id);
  if (_rebuild) _rebuild();
}

void TrayMenu::_on_revoke_all() {
  // Every phone would have to pair again: asked first.
  const std::size_t count = _pairing.devices().size();
  const std::string question = "Revoke all " + std::to_string(count) +
                               " trusted device(s)? Each phone will have to pair again.";
  if (_confirm && !_confirm(question)) return;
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

namespace corvane::tray {

void TrayMenu::_on_toggle_clipboard(bool to_phone) {
  if (!_clipboard) return;
  const clipboard::Directions now = _clipboard->directions();
  const bool saved = to_phone ? _clipboard->set_pc_to_phone(!now.pc_to_phone)
                              : _clipboard->set_phone_to_pc(!now.phone_to_pc);
  if (!saved) {
    _gui.update_status(
        "\u26a0\ufe0f The clipboard setting holds until Quit: it could not be saved");
  }
  if (_rebuild) _rebuild();
}

}  // namespace corvane::tray
