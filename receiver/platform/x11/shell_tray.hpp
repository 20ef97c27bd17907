#pragma once
// The tray icon of the X11 shell. Its loop (TrayIcon::run, the tray thread)
// is a GLib main loop: the StatusNotifierItem and its dbusmenu on a session
// bus connection of its own, and, where no panel shows that item within
// TRAY_FALLBACK_WAIT, an XEmbed icon in the system tray. With neither,
// `no_tray` runs (on the tray thread) so that the window can stand in.
#include <chrono>
#include <functional>
#include <memory>

#include "receiver/platform/shell.hpp"

namespace corvane::platform::x11 {

inline constexpr std::chrono::milliseconds TRAY_FALLBACK_WAIT{1000};

struct TrayHooks {
  std::function<void()> no_tray;
};

std::unique_ptr<TrayIcon> make_x11_tray_icon(TrayIconOptions options, TrayHooks hooks);

}  // namespace corvane::platform::x11
