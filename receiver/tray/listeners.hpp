#pragma once
// What tray mode does when the controller connects or leaves and when the
// update manager reports. Each may be called on any thread; none touches a
// widget: they use the window's thread-safe operations and the tray's
// rebuild request.
#include <functional>
#include <optional>
#include <string>

#include "receiver/platform/foreground.hpp"

#include "receiver/updater/update_info.hpp"

namespace corvane::tray {

class StatusWindow;

class TrayListeners {
 public:
  // `rebuild_menu` may be empty (no tray icon yet).
  TrayListeners(StatusWindow& gui, std::function<void()> rebuild_menu)
      : _gui(gui), _rebuild_menu(std::move(rebuild_menu)) {}

  void _on_ws_change(bool connected);
  void _on_update_found(const updater::UpdateInfo& info);
  void _on_update_progress(double pct);
  void _on_update_error(const std::string& msg);
  // Whether the phone's input reaches the program in front; nullopt: no
  // phone is watching.
  void _on_foreground_change(const std::optional<platform::ForegroundState>& state);

 private:
  StatusWindow& _gui;
  std::function<void()> _rebuild_menu;
};

}  // namespace corvane::tray
