#pragma once
// The fallback input library on the virtual desktop: every operation is one
// journal line of its own kind.
#include <memory>

#include "receiver/platform/input_library.hpp"
#include "receiver/platform/virtual/desktop.hpp"

namespace corvane::platform {

std::unique_ptr<MouseController> virtual_mouse_controller(std::shared_ptr<VirtualDesktop> desktop);
std::unique_ptr<KeyboardController> virtual_keyboard_controller(
    std::shared_ptr<VirtualDesktop> desktop);

}  // namespace corvane::platform
