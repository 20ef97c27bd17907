#include "receiver/server/http/websocket.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/limits.hpp"
#include "receiver/server/http/response.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;

namespace corvane::http {
namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}

WebSocketConnection::WebSocketConnection(beast::tcp_stream stream, std::string client)
    : _ws(std::move(stream)),
      _client(std::move(client)),
      _close_finished(_ws.get_executor(), asio::steady_timer::time_point::max()) {}

asio::any_io_executor WebSocketConnection::get_executor() { return _ws.get_executor(); }

bool WebSocketConnection::is_open() const { return _ws.is_open() && !_closing; }

asio::awaitable<bool> WebSocketConnection::accept(const bhttp::request<bhttp::string_body>& req) {
  beast::get_lowest_layer(_ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = WS_HANDSHAKE_TIMEOUT;
  timeouts.idle_timeout = WS_IDLE_TIMEOUT;
  timeouts.keep_alive_pings = true;  // a ping after half the idle time
  _ws.set_option(timeouts);
  _ws.read_message_max(WS_MAX_MESSAGE_BYTES);
  auto [ec] = co_await _ws.async_accept(req, use_tuple);
  _accepted = !ec;
  co_return !ec;
}

asio::awaitable<std::optional<std::string>> WebSocketConnection::read_text() {
  _buffer.clear();
  auto [ec, n] = co_await _ws.async_read(_buffer, use_tuple);
  (void)n;
  if (ec) co_return std::nullopt;
  if (!_ws.got_text()) throw BinaryFrameError();
  co_return beast::buffers_to_string(_buffer.data());
}

void WebSocketConnection::send_text(std::string text, SendCallback done) {
  _enqueue({Outgoing::Kind::text, std::move(text), 0, std::move(done)});
}

void WebSocketConnection::send_binary(std::string bytes, SendCallback done) {
  _enqueue({Outgoing::Kind::binary, std::move(bytes), 0, std::move(done)});
}

void WebSocketConnection::close(std::uint16_t code, std::string reason) {
  _enqueue({Outgoing::Kind::close, std::move(reason), code, {}});
}

void WebSocketConnection::going_away(std::uint16_t code) {
  if (_accepted) {
    close(code, code == WS_CLOSE_SERVICE_RESTART ? "restarting" : "shutting_down");
  } else {
    cut();
  }
}

void WebSocketConnection::cut() {
  asio::dispatch(_ws.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    beast::get_lowest_layer(self->_ws).socket().close(ignored);
  });
}

void WebSocketConnection::_enqueue(Outgoing item) {
  asio::dispatch(_ws.get_executor(), [self = shared_from_this(), item = std::move(item)]() mutable {
    bool refused =
        self->_closing || !self->_ws.is_open() ||
        (item.kind != Outgoing::Kind::close && self->_queue.size() >= WS_MAX_QUEUED_MESSAGES);
    if (refused) {
      if (item.done) item.done(false);
      return;
    }
    if (item.kind == Outgoing::Kind::close) self->_closing = true;
    self->_queue.push_back(std::move(item));
    if (!self->_writing) {
      self->_writing = true;
      asio::co_spawn(self->_ws.get_executor(), self->_write_loop(), asio::detached);
    }
  });
}

// The replies to input that is already buffered come while the loop waits
// here: each turn lets the session handle one more buffered message. Once a
// turn adds nothing (the session waits for the network), what is queued
// goes out together.
asio::awaitable<void> WebSocketConnection::_await_buffered_input() {
  std::size_t seen = 0;
  while (_queue.size() != seen && _queue.size() < WS_GATHER_MAX_MESSAGES &&
         _queue.front().kind == Outgoing::Kind::text) {
    seen = _queue.size();
    co_await asio::post(_ws.get_executor(), asio::use_awaitable);
  }
}

// How many text messages from the front of the queue go out in one send.
std::size_t WebSocketConnection::_gatherable() const {
  std::size_t count = 0, bytes = 0;
  for (const Outgoing& item : _queue) {
    if (item.kind != Outgoing::Kind::text || count == WS_GATHER_MAX_MESSAGES) break;
    if (count > 0 && bytes + item.data.size() > WS_GATHER_MAX_BYTES) break;
    bytes += item.data.size();
    ++count;
  }
  return std::max<std::size_t>(count, 1);
}

asio::awaitable<void> WebSocketConnection::_write_loop() {
  auto self = shared_from_this();
  std::vector<Outgoing> batch;
  while (!_queue.empty()) {
    co_await _await_buffered_input();
    if (_queue.empty()) break;
    const std::size_t count = _gatherable();
    batch.clear();
    for (std::size_t i = 0; i < count; ++i) {
      batch.push_back(std::move(_queue.front()));
      _queue.pop_front();
    }
    boost::system::error_code ec;
    if (batch.front().kind == Outgoing::Kind::close) {
      websocket::close_reason reason(static_cast<websocket::close_code>(batch.front().code),
                                     batch.front().data);
      std::tie(ec) = co_await _ws.async_close(reason, use_tuple);
    } else {
      // All but the last are held and leave with the last one's send; each
      // counts as written only once that send has succeeded.
      _ws.text(batch.front().kind == Outgoing::Kind::text);
      for (std::size_t i = 0; i < batch.size() && !ec; ++i) {
        _ws.next_layer().hold(i + 1 < batch.size());
        std::size_t n = 0;
        std::tie(ec, n) = co_await _ws.async_write(asio::buffer(batch[i].data), use_tuple);
      }
      _ws.next_layer().hold(false);
    }
    for (Outgoing& item : batch) {
      if (item.done) item.done(!ec);
    }
    if (ec) {
      for (auto& rest : _queue) {
        if (rest.done) rest.done(false);
      }
      _queue.clear();
      break;
    }
  }
  _writing = false;
  if (_closing) {
    // The close was the last item queued: it has been written, or has failed.
    _close_done = true;
    _close_finished.cancel();
  }
}

asio::awaitable<void> WebSocketConnection::finish() {
  if (!_closing && _ws.is_open()) close(WS_CLOSE_NORMAL, "");
  if (!_closing || _close_done) co_return;
  co_await _close_finished.async_wait(use_tuple);
}

WebSocketUpgrade::WebSocketUpgrade(beast::tcp_stream& stream,
                                   bhttp::request<bhttp::string_body>& raw, Request& request,
                                   std::string client,
                                   ConnectionRegistry::Registration& registration)
    : _stream(stream),
      _raw(raw),
      _request(request),
      _client(std::move(client)),
      _registration(registration) {}

asio::awaitable<std::shared_ptr<WebSocketConnection>> WebSocketUpgrade::accept() {
  _answered = true;
  auto connection = std::make_shared<WebSocketConnection>(std::move(_stream), _client);
  // From here the server ends this connection through the WebSocket.
  std::weak_ptr<WebSocketConnection> weak = connection;
  ConnectionRegistry::Registration& registration = _registration;
  _registration.set({[weak, &registration] {
                       if (auto c = weak.lock()) c->going_away(registration.going_away_code());
                     },
                     [weak] {
                       if (auto c = weak.lock()) c->cut();
                     }});
  _connection = connection;
  bool ok = co_await connection->accept(_raw);
  log_access(_client, "GET", _request.raw_path, _raw.version(), ok ? 101 : 400, 0.0);
  if (!ok) co_return nullptr;
  _accepted = true;
  co_return connection;
}

asio::awaitable<void> WebSocketUpgrade::finish() {
  if (_accepted && _connection) co_await _connection->finish();
}

asio::awaitable<void> WebSocketUpgrade::refuse(const std::string& reason) {
  _answered = true;
  Response refusal = detail_response(403, reason);
  bhttp::response<bhttp::string_body> res{bhttp::status::forbidden, _raw.version()};
  res.set(bhttp::field::content_type, refusal.content_type);
  res.keep_alive(false);
  res.body() = std::move(refusal.body);
  res.prepare_payload();
  _stream.expires_after(WRITE_TIMEOUT);
  co_await bhttp::async_write(_stream, res, use_tuple);
  log_access(_client, "GET", _request.raw_path, _raw.version(), 403, 0.0);
}

}  // namespace corvane::http
