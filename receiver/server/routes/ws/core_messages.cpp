#include <string>
#include <vector>

#include "receiver/config.hpp"
#include "receiver/input/secure_attention.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/key_hold.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

// `btn`: a text names the button (the driver treats unknown names as the
// left button); a number, null, true or false means the left button.
std::string button_member(const Json& message) {
  Json btn = wire::member_or(message, "btn", "left");
  if (btn.is_string()) return btn.get<std::string>();
  if (btn.is_array() || btn.is_object()) throw wire::TypeError("btn must be a button name");
  return "left";
}

std::string key_member(const Json& message) {
  Json key = wire::member_or(message, "key", "");
  if (!key.is_string()) throw wire::TypeError("key must be a text");
  return key.get<std::string>();
}

// `scan`: true sends keys as physical keys (their scan codes); absent or
// false by virtual key. Anything but true or false fails.
input::KeyMode key_mode_member(const Json& message) {
  Json scan = wire::member_or(message, "scan", false);
  if (!scan.is_boolean()) {
    throw wire::TypeError(std::string("scan must be true or false, not ") + scan.type_name());
  }
  return scan.get<bool>() ? input::KeyMode::physical : input::KeyMode::virtual_key;
}

using ButtonAction = void (input::InputDriver::*)(const std::string&);
using HoldAction = void (HeldInput::*)(input::InputDriver&, const std::string&);
using KeyHoldAction = void (HeldInput::*)(input::InputDriver&, const std::string&, input::KeyMode);

// A click: pressed and let go in one go, so whatever was held of that
// button is released now.
MessageHandler click_handler(ButtonAction action) {
  return [=](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    std::string name = button_member(message);
    (session.driver().*action)(name);
    session.held_input().button_released(name);
    co_return;
  };
}

// A button press or release that the session keeps track of.
MessageHandler button_hold_handler(HoldAction action) {
  return [=](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    (session.held_input().*action)(session.driver(), button_member(message));
    co_return;
  };
}

// A key press or release that the session keeps track of.
MessageHandler key_hold_handler(KeyHoldAction action) {
  return [=](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    std::string key = key_member(message);
    input::KeyMode mode = key_mode_member(message);
    (session.held_input().*action)(session.driver(), key, mode);
    co_return;
  };
}

// A key tap ends with its release, so whatever was held of that key is let
// go now.
asio::awaitable<void> on_keypress(ControlSession& session, const Json& message) {
  std::string key = key_member(message);
  input::KeyMode mode = key_mode_member(message);
  session.driver().key_tap(key, mode);
  session.held_input().key_released(key);
  co_return;
}

asio::awaitable<void> on_hello(ControlSession& session, const Json&) {
  Json reply;
  reply["t"] = "hello";
  reply["v"] = config::PROTOCOL_VERSION;
  session.send(reply);
  co_return;
}

asio::awaitable<void> on_ping(ControlSession& session, const Json& message) {
  Json reply;
  reply["t"] = "pong";
  reply["ts"] = wire::member_or(message, "ts", 0);
  session.send(reply);
  co_return;
}

asio::awaitable<void> on_move(ControlSession& session, const Json& message) {
  session.coalescer().add(wire::member_or(message, "dx", 0), wire::member_or(message, "dy", 0),
                          wire::member_or(message, "seq", 0));
  session.telemetry().record_move();
  co_return;
}

asio::awaitable<void> on_move_batch(ControlSession& session, const Json& message) {
  session.coalescer().add_batch(wire::member_or(message, "moves", Json::array()),
                                wire::member_or(message, "seq", 0));
  session.telemetry().record_move();
  co_return;
}

asio::awaitable<void> on_scroll(ControlSession& session, const Json& message) {
  double dx = wire::number_member(message, "dx", 0);
  double dy = wire::number_member(message, "dy", 0);
  session.driver().scroll(dx, dy);
  co_return;
}

asio::awaitable<void> on_keycombo(ControlSession& session, const Json& message) {
  Json keys = wire::member_or(message, "keys", Json::array());
  input::KeyMode mode = key_mode_member(message);
  if (wire::is_empty(keys)) co_return;
  if (!keys.is_array()) throw wire::TypeError("keys must be a list of key names");
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto& key : keys) {
    if (!key.is_string()) throw wire::TypeError("keys must hold key names");
    names.push_back(key.get<std::string>());
  }
  if (input::is_secure_attention_combo(names) && session.secure_attention(names)) co_return;
  // The session's next message waits for the release; the loop does not.
  co_await hold_then_release(session.driver().press_key_combo(names, mode));
  for (const std::string& name : names) session.held_input().key_released(name);
}

asio::awaitable<void> on_type(ControlSession& session, const Json& message) {
  Json text = wire::member_or(message, "text", "");
  if (wire::is_empty(text)) co_return;
  if (!text.is_string()) throw wire::TypeError("text must be a text");
  session.driver().type_string(text.get<std::string>());
  co_return;
}

}  // namespace

void register_core_handlers(HandlerTable& table) {
  table.add("hello", on_hello);
  table.add("ping", on_ping);
  table.add("move", on_move);
  table.add("move_batch", on_move_batch);
  table.add("click", click_handler(&input::InputDriver::click));
  table.add("dblclick", click_handler(&input::InputDriver::double_click));
  table.add("btndown", button_hold_handler(&HeldInput::button_down));
  table.add("btnup", button_hold_handler(&HeldInput::button_up));
  table.add("scroll", on_scroll);
  table.add("keypress", on_keypress);
  table.add("keydown", key_hold_handler(&HeldInput::key_down));
  table.add("keyup", key_hold_handler(&HeldInput::key_up));
  table.add("keycombo", on_keycombo);
  table.add("type", on_type);
}

}  // namespace corvane::server::ws
