#pragma once
// One admitted controller: the receive pipeline (parse, rate limit, count,
// dispatch) and the teardown that always runs, whatever ends the session.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "receiver/app_context.hpp"
#include "receiver/input/switching_driver.hpp"
#include "receiver/json.hpp"
#include "receiver/server/http/websocket.hpp"
#include "receiver/server/routes/ws/blocked_notice.hpp"
#include "receiver/server/routes/ws/held_input.hpp"
#include "receiver/server/routes/ws/helper_route.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/server/routes/ws/movement_coalescer.hpp"
#include "receiver/server/routes/ws/rate_limiter.hpp"
#include "receiver/server/routes/ws/silence_watch.hpp"
#include "receiver/server/routes/ws/telemetry.hpp"

namespace corvane::server::ws {

class ControlSession {
 public:
  ControlSession(std::shared_ptr<http::WebSocketConnection> connection, AppContext& context,
                 const HandlerTable& handlers, std::string device_id, std::uint64_t claim);
  ~ControlSession();

  // Runs the session to its end, teardown included. The framework then
  // closes the connection: 1000 after a normal end, 1007 after a message
  // with a value of the wrong type (the reason names the member), 1008
  // after a binary frame, 1011 after a failure of the receiver's own, 1001
  // at shutdown, 4001 after a revocation, 4002 after a take-over and 4003
  // after a silence.
  boost::asio::awaitable<void> run();

  // How a message ended the session: the close frame it earns.
  struct Close {
    std::uint16_t code;
    std::string reason;
  };
  // For harnesses that hand the session its messages themselves, without
  // a receive loop on the connection: start() sets the session up as run()
  // does, then each receive_text() takes one text message through the same
  // pipeline (parse, rate limit, dispatch) and answers the close it would
  // end the session with, or nullopt when the session goes on. Nothing is
  // closed; destroying the session runs the teardown.
  void start();
  boost::asio::awaitable<std::optional<Close>> receive_text(const std::string& text);

  // Ends the session because its device's access was withdrawn: a close
  // frame 4001 "invalid_token", then the normal teardown.
  void revoke();

  // Ends the session at once: the close frame is queued and the teardown
  // runs now, so the slot is free before the phone has answered the close.
  // Messages that still arrive are dropped.
  void end(std::uint16_t code, const std::string& reason);
  // Whether the teardown has run (the session no longer holds the slot).
  bool ended() const { return _torn_down; }

  // Ctrl+Alt+Del, which Windows takes only from a service: handed to the
  // system helper when there is one (true). Otherwise false, and the caller
  // injects it as any combination; where Windows would ignore that, the
  // phone has been told why nothing happens.
  bool secure_attention(const std::vector<std::string>& keys);

  void send(const Json& message);
  void send_error(const std::string& code, const std::string& msg);

  const std::string& device_id() const { return _device_id; }
  AppContext& context() { return _context; }
  // The process-wide driver as this session injects through it: each
  // operation first asks whether input reaches the program in front.
  input::InputDriver& driver() { return _driver; }
  // A macro run's fresh driver, injecting the way driver() does.
  std::unique_ptr<input::InputDriver> session_driver(std::unique_ptr<input::InputDriver> fresh);
  MovementCoalescer& coalescer() { return *_coalescer; }
  // The buttons and keys this session holds down; teardown releases them.
  HeldInput& held_input() { return _held_input; }
  Telemetry& telemetry() { return *_telemetry; }
  const std::shared_ptr<http::WebSocketConnection>& connection() const { return _connection; }

 private:
  boost::asio::awaitable<void> _receive_loop();
  boost::asio::awaitable<void> _receive(const std::string& text);
  // The close that an exception thrown by the pipeline earns.
  static Close _close_for(const std::exception_ptr& error);
  boost::asio::awaitable<void> _dispatch(const Json& message);
  void _teardown();
  input::InputDriver& _choose_driver(input::InputDriver& direct);

  std::shared_ptr<http::WebSocketConnection> _connection;
  AppContext& _context;
  const HandlerTable& _handlers;
  std::string _device_id;
  std::uint64_t _claim;
  std::unique_ptr<MovementCoalescer> _coalescer;
  std::unique_ptr<RateLimiter> _rate_limiter;
  std::unique_ptr<Telemetry> _telemetry;
  std::unique_ptr<SilenceWatch> _silence;
  std::unique_ptr<BlockedNotice> _blocked;
  HelperRoute _helper;
  input::SwitchingDriver _driver;
  HeldInput _held_input;
  bool _torn_down = false;
};

}  // namespace corvane::server::ws
