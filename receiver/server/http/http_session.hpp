#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "receiver/server/http/application.hpp"
#include "receiver/server/http/connection_limits.hpp"
#include "receiver/server/http/connection_registry.hpp"

namespace corvane::http {

// Serves the requests of one connection in turn, with a fresh parser per
// request, bounded headers and body, timeouts and keep-alive. A request for
// a streaming route is looked up once its header is in; its pre-check runs
// before any byte of the body is read, and the body then goes to the
// handler as it arrives, unbounded and with a deadline per read only.
// A new connection has FIRST_BYTE_TIMEOUT for its first byte.
// The session stays in `connections` while it runs, so that the server can
// end it at shutdown; `slot`, when given, learns when the connection only
// waits for a request and may be closed to make room.
boost::asio::awaitable<void> run_http_session(boost::asio::ip::tcp::socket socket,
                                              const Application& app,
                                              ConnectionRegistry& connections,
                                              ConnectionLimits::Slot* slot = nullptr);

}  // namespace corvane::http
