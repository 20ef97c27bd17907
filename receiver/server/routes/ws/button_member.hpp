#pragma once
// The `btn` member of the button messages, read once here so that the
// drivers see only buttons.
#include "receiver/input/mouse_button.hpp"
#include "receiver/json.hpp"

namespace corvane::server::ws {

// "left", "right" or "middle" name their button; any other text is the left
// button, with the WARNING "Unknown button '<text>', defaulting to left"; a
// number, null, true or false (and no member) mean the left button. An
// array or object fails with wire::TypeError.
input::MouseButton button_member(const Json& message);

}  // namespace corvane::server::ws
