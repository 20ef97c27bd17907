#include "receiver/server/routes/ws/held_input.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "receiver/input/keys.hpp"
#include "receiver/log.hpp"

namespace corvane::server::ws {
namespace {

log::Logger logger() {
  static const log::Logger l = log::get("receiver.server.routes.ws");
  return l;
}

// The button a name selects (an unknown name selects the left one), by the
// name that releases it without a warning.
const char* button_identity(const std::string& button) {
  switch (input::resolve_button(button)) {
    case input::MouseButton::right: return "right";
    case input::MouseButton::middle: return "middle";
    case input::MouseButton::left: break;
  }
  return "left";
}

// The physical key of a name; nullopt for a name that presses nothing.
std::optional<std::string> key_identity(const std::string& key) {
  input::KeyLookup lookup = input::lookup_key(key);
  switch (lookup.kind) {
    case input::KeyLookup::Kind::named: return "vk:" + std::to_string(lookup.vk);
    case input::KeyLookup::Kind::character:
      return "char:" + std::to_string(static_cast<std::uint32_t>(lookup.character));
    case input::KeyLookup::Kind::unknown: break;
  }
  return std::nullopt;
}

}  // namespace

void HeldInput::button_down(input::InputDriver& driver, const std::string& button) {
  driver.button_down(button);
  const char* identity = button_identity(button);
  _note(Held{true, identity, identity});
}

void HeldInput::button_up(input::InputDriver& driver, const std::string& button) {
  driver.button_up(button);
  button_released(button);
}

void HeldInput::key_down(input::InputDriver& driver, const std::string& key, input::KeyMode mode) {
  driver.key_down(key, mode);
  if (auto identity = key_identity(key)) _note(Held{false, *identity, key, mode});
}

void HeldInput::key_up(input::InputDriver& driver, const std::string& key, input::KeyMode mode) {
  driver.key_up(key, mode);
  key_released(key);
}

void HeldInput::button_released(const std::string& button) { _forget(button_identity(button)); }

void HeldInput::key_released(const std::string& key) {
  if (auto identity = key_identity(key)) _forget(*identity);
}

void HeldInput::release_all(input::InputDriver& driver) noexcept {
  std::vector<Held> held = std::move(_held);
  _held.clear();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    try {
      if (it->is_button) {
        driver.button_up(it->name);
      } else {
        driver.key_up(it->name, it->mode);
      }
    } catch (const std::exception& e) {
      logger()->error("Releasing held {} failed: {}", it->is_button ? "button" : "key",
                      log::safe(e.what()));
    } catch (...) {
      logger()->error("Releasing held {} failed", it->is_button ? "button" : "key");
    }
  }
}

void HeldInput::_note(Held held) {
  // Pressed again while held: still one press to undo, in its first place.
  auto same = [&](const Held& h) { return h.identity == held.identity; };
  if (std::none_of(_held.begin(), _held.end(), same)) _held.push_back(std::move(held));
}

void HeldInput::_forget(const std::string& identity) {
  std::erase_if(_held, [&](const Held& h) { return h.identity == identity; });
}

}  // namespace corvane::server::ws
