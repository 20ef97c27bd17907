// Platform selection away from Windows: CORVANE_PLATFORM names the stand-in
// desktop this process drives.
#include <string>

#include "receiver/config.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/input_library.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/input_library.hpp"

namespace corvane::platform {
namespace {

constexpr const char* PLATFORM_ENV = "CORVANE_PLATFORM";
constexpr const char* NO_SENDINPUT_ENV = "CORVANE_VIRTUAL_NO_SENDINPUT";

enum class Selected { none, virtual_desktop };

Selected selected_platform() {
  std::string name = config::process_env(PLATFORM_ENV).value_or("");
  if (name.empty()) return Selected::none;
  if (name == "virtual") return Selected::virtual_desktop;
  throw PlatformError(std::string(PLATFORM_ENV) + "='" + name +
                      "' is not a platform this build provides; use 'virtual' or leave it unset");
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

}  // namespace

bool platform_selected() { return selected_platform() != Selected::none; }

std::shared_ptr<InputApi> bind_input_api() {
  if (selected_platform() == Selected::none) throw PlatformError("no platform is selected");
  if (config::process_env(NO_SENDINPUT_ENV).value_or("") == "1") {
    throw PlatformError(std::string("SendInput cannot be bound (") + NO_SENDINPUT_ENV + "=1)");
  }
  return shared_virtual_desktop();
}

// The input library needs no SendInput: CORVANE_VIRTUAL_NO_SENDINPUT leaves it
// in place, which is how the fallback driver is run here.
std::unique_ptr<MouseController> make_mouse_controller() {
  if (selected_platform() == Selected::none) throw PlatformError("no platform is selected");
  return virtual_mouse_controller(shared_virtual_desktop());
}

std::unique_ptr<KeyboardController> make_keyboard_controller() {
  if (selected_platform() == Selected::none) throw PlatformError("no platform is selected");
  return virtual_keyboard_controller(shared_virtual_desktop());
}

std::uint32_t send_input(const std::vector<INPUT>& inputs) {
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->send_input(inputs) : 0;
}

std::int16_t vk_key_scan(char16_t ch) {
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->vk_key_scan(ch) : std::int16_t{-1};
}

std::optional<Point> get_cursor_pos() {
  auto desktop = virtual_desktop_if_selected();
  if (!desktop) return std::nullopt;
  return desktop->get_cursor_pos();
}

bool set_cursor_pos(std::int32_t x, std::int32_t y) {
  auto desktop = virtual_desktop_if_selected();
  if (!desktop) return false;
  desktop->set_cursor_pos(x, y);
  return true;
}

std::vector<DisplayMonitor> enumerate_monitors() {
  auto desktop = virtual_desktop_if_selected();
  return desktop ? desktop->monitors() : std::vector<DisplayMonitor>{};
}

}  // namespace corvane::platform
