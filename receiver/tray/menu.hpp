#pragma once
// The tray menu, built by pure functions from a snapshot of the state it
// shows and the actions its items run.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "receiver/apps/manager.hpp"
#include "receiver/clipboard/settings.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/ui/menu_model.hpp"
#include "receiver/updater/update_info.hpp"

namespace corvane::tray {

// The menu is built in the shells' vocabulary.
using ui::Menu;
using ui::MenuItem;
using ui::MenuItemKind;
using ui::separator_item;

// What the menu shows, read when it is built.
struct MenuState {
  bool discovery_enabled = false;
  // Whether the receiver starts at sign-in; none: the item is not shown.
  std::optional<bool> start_at_sign_in;
  std::vector<pairing::TrustedDevice> devices;
  std::vector<apps::AppEntry> apps;
  std::optional<updater::UpdateInfo> latest;
  // The "Allow clipboard" switches; none: the submenu is not shown.
  std::optional<clipboard::Directions> clipboard;
};

// What its items do. Each runs on the tray thread.
struct MenuActions {
  std::function<void()> show;
  std::function<void()> toggle_discovery;
  std::function<void()> toggle_start_at_sign_in;
  std::function<void(const std::string& device_id)> revoke;
  std::function<void()> revoke_all;
  std::function<void(const std::string& app_id)> launch;
  std::function<void()> check_update;
  std::function<void()> apply_update;
  std::function<void()> toggle_clipboard_to_pc;
  std::function<void()> toggle_clipboard_to_phone;
  std::function<void()> quit;
};

Menu _get_device_menu_items(const std::vector<pairing::TrustedDevice>& devices,
                            const MenuActions& actions);
Menu _get_app_menu_items(const std::vector<apps::AppEntry>& apps, const MenuActions& actions);
Menu _get_update_menu_items(const std::optional<updater::UpdateInfo>& latest,
                            const MenuActions& actions);
// "Allow clipboard": one check item for each way text may cross.
Menu _get_clipboard_menu_items(const clipboard::Directions& directions, const MenuActions& actions);
// Show (default), LAN Discovery, Start at Sign-in (when the state has it),
// Trusted Devices, App Launcher, Updates, Allow clipboard (when the state
// has it), Quit.
Menu build_tray_menu(const MenuState& state, const MenuActions& actions);

}  // namespace corvane::tray
