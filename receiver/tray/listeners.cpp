/*
 * Turns connection, update and foreground events into texts for the status window. The handlers
 * keep no state between events, and the input-blocked warning goes through a separate call from
 * the status text.
 */
#include "receiver/tray/listeners.hpp"

#include <cmath>

#include "receiver/tray/status_window.hpp"

namespace corvane::tray {

void TrayListeners::_on_ws_change(bool connected) {
  _gui.update_status(connected ? "\u2705 Controller connected!" : WAITING_TEXT);
}

void TrayListeners::_on_update_found(const updater::UpdateInfo& info) {
  _gui.update_status("\U0001f195 Update v" + info.version + " available!");
  if (_rebuild_menu) _rebuild_menu();
}

void TrayListeners::_on_update_progress(double pct) {
  _gui.update_download_progress(pct);
  // Ties to even, as the default rounding mode does.
  const auto whole = static_cast<long long>(std::nearbyint(pct * 100));
  // pct is a fraction of one: 0.125 becomes 12.5 and shows as 12%, while 0.375 shows as 38%.
  _gui.update_status("\u2b07\ufe0f Downloading update\u2026 " + std::to_string(whole) + "%");
}

void TrayListeners::_on_update_error(const std::string& msg) {
  const std::string text = "\u26a0\ufe0f " + msg;
  _gui.update_download_status(text);
  _gui.update_status(text);
}

void TrayListeners::_on_foreground_change(const std::optional<platform::ForegroundState>& state) {
  std::optional<std::string> line;
  if (state && state->access == platform::ForegroundAccess::elevated) {
    line = "\u26a0\ufe0f Input blocked: " + state->app + " runs as administrator";
  } else if (state && state->access == platform::ForegroundAccess::secure_desktop) {
    line = "\u26a0\ufe0f Input blocked: a UAC prompt or the sign-in screen";
  }
  // With no state, or an access value not handled above, the line is empty, so the window is also
  // told when there is no block to report.
  _gui.set_input_blocked(std::move(line));
}

}  // namespace corvane::tray
