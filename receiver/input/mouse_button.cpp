/*
 * Converts between the wire's button names and MouseButton, the two functions being inverses for
 * the three names.
 */
#include "receiver/input/mouse_button.hpp"

namespace corvane::input {

std::optional<MouseButton> button_from_name(std::string_view name) {
  if (name == "left") return MouseButton::left;
  if (name == "right") return MouseButton::right;
  if (name == "middle") return MouseButton::middle;
  return std::nullopt;
}

const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::right: return "right";
    case MouseButton::middle: return "middle";
    // Left shares the final return, so every path yields a name.
    case MouseButton::left: break;
  }
  return "left";
}

}  // namespace corvane::input
