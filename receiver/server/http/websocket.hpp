#pragma once
// WebSocket routes: the upgrade a route handler admits or refuses, and the
// accepted connection with one bounded write queue, so that text replies
// and binary frames are each written whole and never interleave.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "receiver/server/http/connection_registry.hpp"
#include "receiver/server/http/gathering_stream.hpp"
#include "receiver/server/http/request.hpp"

namespace corvane::http {

inline constexpr std::size_t WS_MAX_MESSAGE_BYTES = 1024 * 1024;
inline constexpr std::size_t WS_MAX_QUEUED_MESSAGES = 256;
// Text messages queued one after the other leave in one send, up to this many
// (or about this many bytes).
inline constexpr std::size_t WS_GATHER_MAX_MESSAGES = 64;
inline constexpr std::size_t WS_GATHER_MAX_BYTES = 64 * 1024;
// A peer that sends nothing (not even a pong to our pings) for this long is gone.
inline constexpr std::chrono::seconds WS_IDLE_TIMEOUT{12};
inline constexpr std::chrono::seconds WS_HANDSHAKE_TIMEOUT{10};

// Close codes (RFC 6455, section 7.4.1).
inline constexpr std::uint16_t WS_CLOSE_NORMAL = 1000;
inline constexpr std::uint16_t WS_CLOSE_GOING_AWAY = 1001;
inline constexpr std::uint16_t WS_CLOSE_INVALID_PAYLOAD = 1007;
inline constexpr std::uint16_t WS_CLOSE_POLICY_VIOLATION = 1008;
inline constexpr std::uint16_t WS_CLOSE_INTERNAL_ERROR = 1011;
inline constexpr std::uint16_t WS_CLOSE_SERVICE_RESTART = 1012;
// Application codes (4000-4999).
inline constexpr std::uint16_t WS_CLOSE_INVALID_TOKEN = 4001;
// Another paired phone took the control slot over.
inline constexpr std::uint16_t WS_CLOSE_TAKEN_OVER = 4002;
// The phone sent nothing for the session's silence limit.
inline constexpr std::uint16_t WS_CLOSE_SILENT = 4003;
// The longest reason a close frame carries (125 bytes of payload less the code).
inline constexpr std::size_t WS_CLOSE_REASON_MAX_BYTES = 123;

class BinaryFrameError : public std::runtime_error {
 public:
  BinaryFrameError() : std::runtime_error("binary frame received; only text frames are read") {}
};

class WebSocketConnection : public std::enable_shared_from_this<WebSocketConnection> {
 public:
  // Called with true once the message has been written, false when it
  // could not be (connection gone, queue full).
  using SendCallback = std::function<void(bool)>;

  WebSocketConnection(boost::beast::tcp_stream stream, std::string client);

  // The next text message; nullopt once the peer closed or the connection
  // was lost. Throws BinaryFrameError for a binary frame.
  boost::asio::awaitable<std::optional<std::string>> read_text();

  // Queue a message. Safe from any thread: the work is dispatched onto the
  // connection's loop.
  void send_text(std::string text, SendCallback done = {});
  void send_binary(std::string bytes, SendCallback done = {});
  // Queue a close frame behind the messages already queued; only the first
  // close counts. Safe from any thread.
  void close(std::uint16_t code, std::string reason);
  // Server shutdown: a close with `code` (1001, or 1012 when the receiver
  // restarts into an update) once accepted, the socket closed before.
  void going_away(std::uint16_t code = WS_CLOSE_GOING_AWAY);
  // Closes the socket at once, without a close frame.
  void cut();

  bool is_open() const;
  const std::string& client() const { return _client; }
  boost::asio::any_io_executor get_executor();

  // Used by the framework.
  boost::asio::awaitable<bool> accept(
      const boost::beast::http::request<boost::beast::http::string_body>& req);
  // The route is done: a normal close unless another close is queued or the
  // connection is gone, then waits until the close has been written and
  // answered (or has failed).
  boost::asio::awaitable<void> finish();

 private:
  struct Outgoing {
    enum class Kind { text, binary, close } kind;
    std::string data;
    std::uint16_t code = 0;
    SendCallback done;
  };

  void _enqueue(Outgoing item);
  boost::asio::awaitable<void> _write_loop();
  boost::asio::awaitable<void> _await_buffered_input();
  std::size_t _gatherable() const;

  boost::beast::websocket::stream<GatheringStream> _ws;
  std::string _client;
  boost::beast::flat_buffer _buffer;
  std::deque<Outgoing> _queue;
  bool _accepted = false;
  bool _writing = false;
  bool _closing = false;
  bool _close_done = false;
  // Woken (cancelled) once the queued close has been handled.
  boost::asio::steady_timer _close_finished;
};

// What a WebSocket route handler gets: the request, and the choice to
// accept the handshake or refuse it (answered as HTTP 403).
class WebSocketUpgrade {
 public:
  WebSocketUpgrade(boost::beast::tcp_stream& stream,
                   boost::beast::http::request<boost::beast::http::string_body>& raw,
                   Request& request, std::string client,
                   ConnectionRegistry::Registration& registration);

  const Request& request() const { return _request; }
  // "host:port" of the client.
  const std::string& client() const { return _client; }

  // Accepts the handshake; nullptr when accepting failed.
  boost::asio::awaitable<std::shared_ptr<WebSocketConnection>> accept();
  // Refuses before the handshake with HTTP 403 and the reason as detail.
  boost::asio::awaitable<void> refuse(const std::string& reason);

  bool answered() const { return _answered; }
  bool accepted() const { return _accepted; }

  // Used by the framework once the route is done: closes an accepted
  // connection properly (WebSocketConnection::finish).
  boost::asio::awaitable<void> finish();

 private:
  boost::beast::tcp_stream& _stream;
  boost::beast::http::request<boost::beast::http::string_body>& _raw;
  Request& _request;
  std::string _client;
  ConnectionRegistry::Registration& _registration;
  std::shared_ptr<WebSocketConnection> _connection;
  bool _answered = false;
  bool _accepted = false;
};

using WebSocketHandler = std::function<boost::asio::awaitable<void>(WebSocketUpgrade&)>;

}  // namespace corvane::http
