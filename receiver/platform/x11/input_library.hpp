#pragma once
// The fallback input library on X11: libxdo on a connection of its own,
// shared by the mouse and the keyboard controller.
#include <memory>

#include "receiver/platform/input_library.hpp"

namespace corvane::platform::x11 {

class XdoSession;

// Opens the display that DISPLAY names for libxdo (open_display's errors;
// PlatformError when libxdo cannot take the connection).
std::shared_ptr<XdoSession> open_xdo_session();

std::unique_ptr<MouseController> xdo_mouse_controller(std::shared_ptr<XdoSession> session);
std::unique_ptr<KeyboardController> xdo_keyboard_controller(std::shared_ptr<XdoSession> session);

}  // namespace corvane::platform::x11
