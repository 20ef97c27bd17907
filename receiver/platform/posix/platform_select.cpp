// Platform selection away from Windows: CORVANE_PLATFORM names the desktop
// this process drives, the virtual stand-in or the X11 display.
#include <string>

#include "receiver/config.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "receiver/platform/x11/platform.hpp"

namespace corvane::platform {
namespace {

constexpr const char* PLATFORM_ENV = "CORVANE_PLATFORM";
constexpr const char* NO_SENDINPUT_ENV = "CORVANE_VIRTUAL_NO_SENDINPUT";

enum class Selected { none, virtual_desktop, x11 };

Selected selected_platform() {
  std::string name = config::process_env(PLATFORM_ENV).value_or("");
  if (name.empty()) return Selected::none;
  if (name == "virtual") return Selected::virtual_desktop;
  if (name == "x11") return Selected::x11;
  throw PlatformError(std::string(PLATFORM_ENV) + "='" + name +
                      "' is not a platform this build provides; use 'virtual', 'x11' or leave "
                      "it unset");
}

// The virtual desktop when it is the selected platform and can be made, for
// the calls that report failure through their result.
std::shared_ptr<VirtualDesktop> virtual_desktop_if_selected() {
  try {
    if (selected_platform() == Selected::virtual_desktop) return shared_virtual_desktop();
  } catch (const PlatformError& e) {
    log::get("receiver.platform")->warn("{}", log::safe(e.what()));
  }
  return nullptr;
}

// The X11 desktop when it is the selected platform and its display opens.
std::shared_ptr<x11::X11Desktop> x11_desktop_if_selected() {
  try {
    if (selected_platform() == Selected::x11) return x11::shared_x11_desktop();
  } catch (const PlatformError& e) {
    log::get("receiver.platform")->warn("{}", log::safe(e.what()));
  }
  return nullptr;
}

}  // namespace

bool x11_selected() { return selected_platform() == Selected::x11; }

bool platform_selected() { return selected_platform() != Selected::none; }

std::shared_ptr<InputApi> bind_input_api() {
  Selected selected = selected_platform();
  if (selected == Selected::none) throw PlatformError("no platform is selected");
  if (selected == Selected::x11) return x11::shared_x11_desktop();
  if (config::process_env(NO_SENDINPUT_ENV).value_or("") == "1") {
    throw PlatformError(std::string("SendInput cannot be bound (") + NO_SENDINPUT_ENV + "=1)");
  }
  return shared_virtual_desktop();
}

std::uint32_t send_input(const std::vector<INPUT>& inputs) {
  if (auto x = x11_desktop_if_selected()) return x->send_input(inputs);
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->send_input(inputs) : 0;
}

std::int16_t vk_key_scan(char16_t ch) {
  if (auto x = x11_desktop_if_selected()) return x->vk_key_scan(ch);
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->vk_key_scan(ch) : std::int16_t{-1};
}

std::optional<Point> get_cursor_pos() {
  if (auto x = x11_desktop_if_selected()) return x->get_cursor_pos();
  auto desktop = virtual_desktop_if_selected();
  if (!desktop) return std::nullopt;
  return desktop->get_cursor_pos();
}

bool set_cursor_pos(std::int32_t x, std::int32_t y) {
  if (auto desktop = x11_desktop_if_selected()) {
    desktop->set_cursor_pos(x, y);
    return true;
  }
  auto desktop = virtual_desktop_if_selected();
  if (!desktop) return false;
  desktop->set_cursor_pos(x, y);
  return true;
}

std::vector<DisplayMonitor> enumerate_monitors() {
  if (auto x = x11_desktop_if_selected()) return x->monitors();
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->monitors() : std::vector<DisplayMonitor>{};
}

}  // namespace corvane::platform
