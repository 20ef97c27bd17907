#pragma once
// The connection's side of a streaming route: the body read off the socket
// with a deadline per read, what is left of it dropped once the route is
// done, and the orderly end of a connection whose client may still be
// sending when its reply goes out.
#include <chrono>
#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "receiver/server/http/body_reader.hpp"

namespace corvane::http {

using StreamingParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// How much of the body one read off the socket may bring in.
inline constexpr std::size_t BODY_READ_BYTES = 64 * 1024;
// After the route has answered, at most this much of an unread body (an
// epilogue, a field after the file) is dropped to keep the connection.
inline constexpr std::size_t MAX_DISCARDED_BODY_BYTES = 64 * 1024;
inline constexpr std::chrono::milliseconds DISCARD_IDLE_TIMEOUT{1000};
// How long a closing connection goes on reading (and dropping) what its
// client still sends, so that the client gets to read the reply.
inline constexpr std::chrono::milliseconds LINGER_TIMEOUT{2000};

// Holds BODY_READ_BYTES of room in the session's read buffer while it
// lives, and gives it back after.
class SessionBodyReader : public BodyReader {
 public:
  SessionBodyReader(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                    StreamingParser& parser, std::chrono::milliseconds idle_timeout);
  ~SessionBodyReader() override;
  SessionBodyReader(const SessionBodyReader&) = delete;
  SessionBodyReader& operator=(const SessionBodyReader&) = delete;

  boost::asio::awaitable<std::size_t> read_some(std::span<char> out) override;

  // Reads and drops the rest of the body, at most `max_bytes` of it, waiting
  // at most `idle_timeout` for each read; true when the body is then
  // complete and the connection can serve the next request.
  boost::asio::awaitable<bool> discard_rest(std::size_t max_bytes,
                                            std::chrono::milliseconds idle_timeout);

  // True once a read failed: the connection is of no further use.
  bool failed() const { return _failed; }

 private:
  boost::beast::tcp_stream& _stream;
  boost::beast::flat_buffer& _buffer;
  StreamingParser& _parser;
  std::chrono::milliseconds _idle_timeout;
  bool _failed = false;
  std::string _error;
};

// Stops sending, reads and drops whatever arrives for up to LINGER_TIMEOUT
// (until the client closes its side), then closes the socket.
boost::asio::awaitable<void> linger_close(boost::beast::tcp_stream& stream);

}  // namespace corvane::http
