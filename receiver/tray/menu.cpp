/*
 * Builds the tray menu from scratch out of a state snapshot. build_tray_menu() fixes the order and
 * asks one helper per submenu for its items; three small constructors make commands, disabled
 * lines and submenus. Texts, ids and actions are copied into the items, so the menu does not refer
 * back to the MenuState or MenuActions it was built from.
 */
#include "receiver/tray/menu.hpp"

#include <utility>

#include "receiver/config.hpp"

namespace corvane::tray {
namespace {

MenuItem command(std::string text, std::function<void()> action) {
  MenuItem item;
  item.text = std::move(text);
  item.action = std::move(action);
  return item;
}

MenuItem disabled(std::string text) {
  MenuItem item;
  item.text = std::move(text);
  item.enabled = false;
  return item;
}

MenuItem submenu(std::string text, Menu children) {
  MenuItem item;
  item.text = std::move(text);
  item.kind = MenuItemKind::submenu;
  item.children = std::move(children);
  return item;
}

// The id is bound when the menu is built, so a later choice acts on the
// device or app the item was made for.
std::function<void()> _make_revoke_callback(const MenuActions& actions, std::string device_id) {
  // Both the action and the id are captured by value, since the item outlives this call. An unset
  // action makes the item do nothing; calling an empty std::function would throw.
  return [revoke = actions.revoke, id = std::move(device_id)] {
    if (revoke) revoke(id);
  };
}

std::function<void()> _make_launch_callback(const MenuActions& actions, std::string app_id) {
  return [launch = actions.launch, id = std::move(app_id)] {
    if (launch) launch(id);
  };
}

}  // namespace

Menu _get_device_menu_items(const std::vector<pairing::TrustedDevice>& devices,
                            const MenuActions& actions) {
  // A disabled line stands in for an empty list, so the submenu is not blank and Revoke All is not
  // offered.
  if (devices.empty()) return {disabled("No trusted devices")};
  Menu items;
  for (const auto& device : devices) {
    // The id in the text tells apart devices that share a name.
    items.push_back(submenu(device.name + " (" + device.device_id + ")",
                            {command("Revoke", _make_revoke_callback(actions, device.device_id))}));
  }
  items.push_back(separator_item());
  items.push_back(command("Revoke All", actions.revoke_all));
  return items;
}

Menu _get_app_menu_items(const std::vector<apps::AppEntry>& apps, const MenuActions& actions) {
  if (apps.empty()) return {disabled("No apps configured")};
  Menu items;
  for (const auto& app : apps) {
    items.push_back(command(app.icon + " " + app.name, _make_launch_callback(actions, app.id)));
  }
  return items;
}

Menu _get_update_menu_items(const std::optional<updater::UpdateInfo>& latest,
                            const MenuActions& actions) {
  // A known update replaces the check command: the menu offers either to install or to check, not
  // both.
  if (latest) {
    return {disabled("Update to v" + latest->version),
            command("Install Update", actions.apply_update)};
  }
  // Filled in place: moving this text trips a false -Warray-bounds in g++ 12.
  Menu items{disabled("Current: v"), command("Check for Updates", actions.check_update)};
  // Relies on the version line being the first item.
  items.front().text += config::VERSION;
  return items;
}

Menu _get_clipboard_menu_items(const clipboard::Directions& directions,
                               const MenuActions& actions) {
  MenuItem to_pc = command("Phone to PC", actions.toggle_clipboard_to_pc);
  // Ticks show the directions as they were at build time; a later toggle appears once the menu is
  // rebuilt.
  to_pc.ticked = directions.phone_to_pc;
  MenuItem to_phone = command("PC to phone", actions.toggle_clipboard_to_phone);
  to_phone.ticked = directions.pc_to_phone;
  return {std::move(to_pc), std::move(to_phone)};
}

Menu build_tray_menu(const MenuState& state, const MenuActions& actions) {
  MenuItem show = command("Show", actions.show);
  show.is_default = true;
  MenuItem discovery = command("LAN Discovery", actions.toggle_discovery);
  discovery.ticked = state.discovery_enabled;
  Menu menu{std::move(show), std::move(discovery)};
  // Tests whether the setting is present, not its value: a stored false still shows the item,
  // unticked.
  if (state.start_at_sign_in) {
    MenuItem sign_in = command("Start at Sign-in", actions.toggle_start_at_sign_in);
    sign_in.ticked = *state.start_at_sign_in;
    menu.push_back(std::move(sign_in));
  }
  menu.push_back(submenu("Trusted Devices", _get_device_menu_items(state.devices, actions)));
  menu.push_back(submenu("App Launcher", _get_app_menu_items(state.apps, actions)));
  menu.push_back(submenu("Updates", _get_update_menu_items(state.latest, actions)));
  if (state.clipboard) {
    menu.push_back(
        submenu("Allow clipboard", _get_clipboard_menu_items(*state.clipboard, actions)));
  }
  menu.push_back(command("Quit", actions.quit));
  return menu;
}

}  // namespace corvane::tray
