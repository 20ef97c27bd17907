#pragma once
// The mouse buttons the drivers press. The wire names them; the control
// session reads the name once and hands the drivers the button.
#include <optional>
#include <string_view>

namespace corvane::input {

enum class MouseButton { left, right, middle };

// "left", "right" or "middle", compared exactly; nullopt for anything else.
std::optional<MouseButton> button_from_name(std::string_view name);

// The button's name on the wire.
const char* button_name(MouseButton button);

}  // namespace corvane::input
