#include "receiver/server/http/streaming_body.hpp"

#include <array>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace corvane::http {
namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string describe(const boost::system::error_code& ec, std::chrono::milliseconds idle) {
  if (ec == beast::error::timeout) {
    return "no bytes of the request body arrived for " + std::to_string(idle.count()) + " ms";
  }
  if (ec == bhttp::error::partial_message || ec == asio::error::eof ||
      ec == bhttp::error::end_of_stream) {
    return "the client closed the connection before the request body was complete";
  }
  return "the request body could not be read: " + ec.message();
}

}  // namespace

SessionBodyReader::SessionBodyReader(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                     StreamingParser& parser,
                                     std::chrono::milliseconds idle_timeout)
    : _stream(stream), _buffer(buffer), _parser(parser), _idle_timeout(idle_timeout) {
  // A socket read fills at most the room the buffer has.
  _buffer.reserve(BODY_READ_BYTES);
}

SessionBodyReader::~SessionBodyReader() { _buffer.shrink_to_fit(); }

asio::awaitable<std::size_t> SessionBodyReader::read_some(std::span<char> out) {
  if (_failed) throw BodyReadError(_error);
  while (!out.empty() && !_parser.is_done()) {
    auto& body = _parser.get().body();
    body.data = out.data();
    body.size = out.size();
    _stream.expires_after(_idle_timeout);
    auto [ec, parsed] = co_await bhttp::async_read_some(_stream, _buffer, _parser, use_tuple);
    (void)parsed;
    std::size_t got = out.size() - body.size;
    body.data = nullptr;
    body.size = 0;
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) {
      _failed = true;
      _error = describe(ec, _idle_timeout);
      // Bytes that came with the failure are still the client's.
      if (got > 0) co_return got;
      throw BodyReadError(_error);
    }
    if (got > 0) co_return got;
  }
  co_return 0;
}

asio::awaitable<bool> SessionBodyReader::discard_rest(std::size_t max_bytes,
                                                      std::chrono::milliseconds idle_timeout) {
  if (_failed) co_return false;
  _idle_timeout = idle_timeout;
  std::array<char, 16 * 1024> scratch;
  std::size_t dropped = 0;
  try {
    while (!_parser.is_done() && dropped <= max_bytes) {
      dropped += co_await read_some(scratch);
    }
  } catch (const BodyReadError&) {
    co_return false;
  }
  co_return _parser.is_done();
}

asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  auto deadline = std::chrono::steady_clock::now() + LINGER_TIMEOUT;
  std::array<char, 16 * 1024> scratch;
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    stream.expires_after(left);
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), use_tuple);
    (void)n;
    if (ec) break;
  }
  stream.socket().close(ignored);
}

}  // namespace corvane::http
