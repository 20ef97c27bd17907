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

using ButtonAction = void (input::InputDriver::*)(const std::string&);
using HoldAction = void (HeldInput::*)(input::InputDriver&, const std::string&);

// A click or key tap: pressed and let go in one go, so whatever was held of
// that button or key is released now.
MessageHandler tap_handler(ButtonAction action, std::string (*member)(const Json&),
                           void (HeldInput::*released)(const std::string&)) {
  return [=](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    std::string name = member(message);
    (session.driver().*action)(name);
    (session.held_input().*released)(name);
    co_return;
  };
}

// A press or release that the session keeps track of.
MessageHandler hold_handler(HoldAction action, std::string (*member)(const Json&)) {
  return [=](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    (session.held_input().*action)(session.driver(), member(message));
    co_return;
  };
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
  if (wire::is_empty(keys)) co_return;
  if (!keys.is_array()) throw wire::TypeError("keys must be a list of key names");
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto& key : keys) {
    if (!key.is_string()) throw wire::TypeError("keys must hold key names");
    names.push_back(key.get<std::string>());
  }
  if (input::is_secure_attention_combo(names)) {
    session.secure_attention(names);
    co_return;
  }
  // The session's next message waits for the release; the loop does not.
  co_await hold_then_release(session.driver().press_key_combo(names));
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
  table.add("click",
            tap_handler(&input::InputDriver::click, button_member, &HeldInput::button_released));
  table.add("dblclick", tap_handler(&input::InputDriver::double_click, button_member,
                                    &HeldInput::button_released));
  table.add("btndown", hold_handler(&HeldInput::button_down, button_member));
  table.add("btnup", hold_handler(&HeldInput::button_up, button_member));
  table.add("scroll", on_scroll);
  table.add("keypress",
            tap_handler(&input::InputDriver::key_tap, key_member, &HeldInput::key_released));
  table.add("keydown", hold_handler(&HeldInput::key_down, key_member));
  table.add("keyup", hold_handler(&HeldInput::key_up, key_member));
  table.add("keycombo", on_keycombo);
  table.add("type", on_type);
}

}  // namespace corvane::server::ws
