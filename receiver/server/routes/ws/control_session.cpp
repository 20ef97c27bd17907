#include "receiver/server/routes/ws/control_session.hpp"

#include "receiver/desktop/streamer.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/routes/ws/monitor_constraint.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

log::Logger logger() {
  static const log::Logger l = log::get("receiver.server.routes.ws");
  return l;
}

// A `t` as the unknown-type reply names it: a text as it is, another
// scalar as JSON, a list or object by its kind, never its contents.
std::string type_text(const Json* t) {
  if (t == nullptr) return "null";
  if (t->is_string()) return t->get<std::string>();
  if (t->is_structured()) return t->type_name();
  return t->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A close frame's reason: the text cut to what a close frame holds, never
// inside a UTF-8 sequence.
std::string close_reason(std::string text) {
  if (text.size() <= http::WS_CLOSE_REASON_MAX_BYTES) return text;
  std::size_t end = http::WS_CLOSE_REASON_MAX_BYTES;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

ControlSession::ControlSession(std::shared_ptr<http::WebSocketConnection> connection,
                               AppContext& context, const HandlerTable& handlers,
                               std::string device_id, std::uint64_t claim)
    : _connection(std::move(connection)),
      _context(context),
      _handlers(handlers),
      _device_id(std::move(device_id)),
      _claim(claim),
      _helper(context.platform),
      _driver(context.driver, [this](input::InputDriver& direct) -> input::InputDriver& {
        return _choose_driver(direct);
      }) {}

ControlSession::~ControlSession() { _teardown(); }

void ControlSession::send(const Json& message) {
  _connection->send_text(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void ControlSession::send_error(const std::string& code, const std::string& msg) {
  Json reply;
  reply["t"] = "error";
  reply["code"] = code;
  reply["msg"] = msg;
  send(reply);
}

void ControlSession::revoke() {
  logger()->info("Closing control session of revoked device {}", log::safe(_device_id));
  _connection->close(http::WS_CLOSE_INVALID_TOKEN, "invalid_token");
}

void ControlSession::end(std::uint16_t code, const std::string& reason) {
  _connection->close(code, reason);
  _teardown();
}

void ControlSession::start() {
  logger()->info("WebSocket client connected: {}", _connection->client());
  _context.desktop_streamer.stop();
  _coalescer = std::make_unique<MovementCoalescer>(_context.loop, _driver);
  _coalescer->set_constraint(monitor_constraint(_context.monitor_manager, _driver));
  _coalescer->start();
  _rate_limiter = std::make_unique<RateLimiter>();
  _telemetry = std::make_unique<Telemetry>();
  _silence =
      std::make_unique<SilenceWatch>(_connection->get_executor(), SESSION_SILENCE_LIMIT, [this] {
        logger()->info("Closing control session of device {}: nothing received for {} s",
                       log::safe(_device_id), SESSION_SILENCE_LIMIT.count());
        end(http::WS_CLOSE_SILENT, "silent");
      });
  _silence->start();
  _blocked = std::make_unique<BlockedNotice>(
      _connection->get_executor(), _context.foreground_watch,
      [this](const Json& message) { send(message); },
      [this] { return _helper.driver() != nullptr; });
  _blocked->start();
}

input::InputDriver& ControlSession::_choose_driver(input::InputDriver& direct) {
  if (!_blocked) return direct;
  _blocked->before_input();
  // Where Windows drops the receiver's own input, the system helper (when
  // installed) injects it instead.
  if (!_blocked->blocked()) return direct;
  input::InputDriver* helper = _helper.driver();
  return helper != nullptr ? *helper : direct;
}

bool ControlSession::secure_attention(const std::vector<std::string>& keys) {
  const std::optional<bool> available = _context.platform.secure_attention_available();
  if (!available) return false;
  if (!*available) {
    send_error("sas_unsupported",
               "This PC does not let programs send Ctrl+Alt+Del; press it on the PC itself");
    return false;
  }
  if (input::InputDriver* helper = _helper.driver()) {
    logger()->info("Ctrl+Alt+Del goes to the system helper");
    helper->key_combo(keys, input::KeyMode::virtual_key);
    return true;
  }
  send_error("sas_unavailable",
             "Ctrl+Alt+Del reaches Windows only through Corvane's system helper, which is not "
             "installed (an option of the installer) or not running");
  return false;
}

std::unique_ptr<input::InputDriver> ControlSession::session_driver(
    std::unique_ptr<input::InputDriver> fresh) {
  return std::make_unique<input::SwitchingDriver>(
      std::move(fresh),
      [this](input::InputDriver& direct) -> input::InputDriver& { return _choose_driver(direct); });
}

asio::awaitable<void> ControlSession::run() {
  start();
  // The phone learns why the session ended; a close already queued
  // (revocation, shutdown) keeps its own code.
  std::optional<Close> close;
  try {
    co_await _receive_loop();
  } catch (...) {
    close = _close_for(std::current_exception());
  }
  if (close) _connection->close(close->code, close->reason);
  _teardown();
}

asio::awaitable<std::optional<ControlSession::Close>> ControlSession::receive_text(
    const std::string& text) {
  std::optional<Close> close;
  try {
    co_await _receive(text);
  } catch (...) {
    close = _close_for(std::current_exception());
  }
  co_return close;
}

ControlSession::Close ControlSession::_close_for(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const wire::TypeError& e) {
    // A value the phone got wrong: its error, not the receiver's.
    logger()->warn("WebSocket error: invalid message: {}", log::safe(e.what()));
    return {http::WS_CLOSE_INVALID_PAYLOAD, close_reason(e.what())};
  } catch (const http::BinaryFrameError& e) {
    logger()->warn("WebSocket error: {}", log::safe(e.what()));
    return {http::WS_CLOSE_POLICY_VIOLATION, "binary frames are not accepted"};
  } catch (const std::exception& e) {
    logger()->error("WebSocket error\n{}", log::safe(e.what()));
    return {http::WS_CLOSE_INTERNAL_ERROR, "internal_error"};
  }
}

asio::awaitable<void> ControlSession::_receive_loop() {
  for (;;) {
    auto text = co_await _connection->read_text();
    if (!text) {
      logger()->info("WebSocket client disconnected: {}", _connection->client());
      co_return;
    }
    // Ended from outside (taken over, silent): nothing more is injected.
    if (_torn_down) continue;
    co_await _receive(*text);
  }
}

asio::awaitable<void> ControlSession::_receive(const std::string& text) {
  _silence->heard();
  // Nesting beyond the limit and numbers beyond a double's range count
  // as text that is not JSON: the session goes on.
  std::optional<Json> message = parse_outside_json(text);
  if (!message) {
    send_error("bad_payload", "Invalid JSON");
    co_return;
  }
  if (!_rate_limiter->allow()) {
    send_error("rate_limited", "Too many messages, slow down");
    co_return;
  }
  co_await _dispatch(*message);
}

asio::awaitable<void> ControlSession::_dispatch(const Json& message) {
  if (!message.is_object()) {
    throw wire::TypeError(std::string("message must be a JSON object, not ") + message.type_name());
  }
  auto it = message.find("t");
  const Json* t = it == message.end() ? nullptr : &*it;
  if (logger()->should_log(spdlog::level::debug)) {
    logger()->debug("WS recv: {}", log::safe(type_text(t)));
  }
  _telemetry->record_msg();
  const MessageHandler* handler =
      (t != nullptr && t->is_string()) ? _handlers.find(t->get_ref<const std::string&>()) : nullptr;
  if (handler == nullptr) {
    send_error("unknown_type", "Unrecognized message type: " + type_text(t));
    co_return;
  }
  co_await (*handler)(*this, message);
}

void ControlSession::_teardown() {
  if (_torn_down) return;
  _torn_down = true;
  if (_silence) _silence->stop();
  // Each step runs whatever the one before it did.
  try {
    if (_coalescer) _coalescer->stop();
  } catch (const std::exception& e) {
    logger()->error("Final movement flush failed\n{}", log::safe(e.what()));
  }
  // After the last movement, so that a drag ends where the finger left it.
  _held_input.release_all(_driver);
  if (_blocked) _blocked->stop();
  try {
    _context.desktop_streamer.stop();
  } catch (const std::exception& e) {
    logger()->error("Stopping the desktop stream failed\n{}", log::safe(e.what()));
  }
  if (_telemetry) {
    logger()->info("Session telemetry: {}", _telemetry->summary().dump());
  }
  _context.pairing_manager.release_connection(_claim);
}

}  // namespace corvane::server::ws
