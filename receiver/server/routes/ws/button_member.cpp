/*
 * Sorts the btn value by its JSON type first, so that the name lookup sees only text, and falls
 * back to the left button for everything except an array or object, which throws.
 */
#include "receiver/server/routes/ws/button_member.hpp"

#include <string>

#include "receiver/log.hpp"
#include "receiver/wire_values.hpp"

namespace corvane::server::ws {

input::MouseButton button_member(const Json& message) {
  const Json btn = wire::member_or(message, "btn", "left");
  if (btn.is_array() || btn.is_object()) throw wire::TypeError("btn must be a button name");
  if (!btn.is_string()) return input::MouseButton::left;
  const auto& name = btn.get_ref<const std::string&>();
  if (auto button = input::button_from_name(name)) return *button;
  log::get("receiver.server.routes.ws")
      ->warn("Unknown button '{}', defaulting to left", log::safe(name));
  return input::MouseButton::left;
}

}  // namespace corvane::server::ws
