#include "tests/support/ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace corvane::testing {

struct WsClient::Impl {
  asio::io_context io;
  std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
};

WsClient::WsClient() : _impl(std::make_unique<Impl>()) {}
WsClient::~WsClient() {
  if (_impl->ws && _impl->ws->is_open()) drop();
}

bool WsClient::connect(int port, const std::string& target) {
  _impl->ws = std::make_unique<websocket::stream<beast::tcp_stream>>(_impl->io);
  auto& lowest = beast::get_lowest_layer(*_impl->ws);
  lowest.expires_after(std::chrono::seconds(10));
  lowest.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  websocket::response_type response;
  beast::error_code ec;
  _impl->ws->handshake(response, "127.0.0.1:" + std::to_string(port), target, ec);
  if (ec) {
    _refused_status = static_cast<int>(response.result_int());
    _refused_body = response.body();
    return false;
  }
  lowest.expires_never();
  return true;
}

void WsClient::send_text(const std::string& text) {
  _impl->ws->text(true);
  _impl->ws->write(asio::buffer(text));
}

void WsClient::send_binary(const std::string& bytes) {
  _impl->ws->binary(true);
  _impl->ws->write(asio::buffer(bytes));
}

std::optional<std::string> WsClient::read_text(std::chrono::milliseconds timeout) {
  if (_closed) return std::nullopt;
  for (;;) {
    _impl->buffer.clear();
    beast::error_code ec;
    bool done = false;
    _impl->ws->async_read(_impl->buffer, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    _impl->io.restart();
    _impl->io.run_for(timeout);
    if (!done) {
      // Nothing within the timeout: cancel the read and drain its handler.
      beast::get_lowest_layer(*_impl->ws).socket().cancel();
      _impl->io.restart();
      _impl->io.run();
      if (ec == asio::error::operation_aborted) {
        _closed = true;  // a cancelled read leaves the stream unusable
        return std::nullopt;
      }
    }
    if (ec) {
      _closed = true;
      _close_code = _impl->ws->reason().code;
      _close_reason = std::string(_impl->ws->reason().reason.c_str());
      return std::nullopt;
    }
    if (!_impl->ws->got_text()) continue;
    return beast::buffers_to_string(_impl->buffer.data());
  }
}

std::optional<Json> WsClient::read_json(std::chrono::milliseconds timeout) {
  auto text = read_text(timeout);
  if (!text) return std::nullopt;
  return Json::parse(*text);
}

void WsClient::close() {
  beast::error_code ec;
  _impl->ws->close(websocket::close_code::normal, ec);
  _closed = true;
}

void WsClient::drop() {
  beast::error_code ec;
  beast::get_lowest_layer(*_impl->ws).socket().close(ec);
  _closed = true;
}

}  // namespace corvane::testing
