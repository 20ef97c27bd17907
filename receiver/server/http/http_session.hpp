#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "receiver/server/http/application.hpp"
#include "receiver/server/http/connection_registry.hpp"

namespace corvane::http {

// Serves the requests of one connection in turn, with a fresh parser per
// request, bounded headers and body, timeouts and keep-alive. A request for
// a streaming route is looked up once its header is in; its pre-check runs
// before any byte of the body is read, and the body then goes to the
// handler as it arrives, unbounded and with a deadline per read only.
// The session stays in `connections` while it runs, so that the server can
// end it at shutdown.
boost::asio::awaitable<void> run_http_session(boost::asio::ip::tcp::socket socket,
                                              const Application& app,
                                              ConnectionRegistry& connections);

}  // namespace corvane::http
