#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "receiver/server/http/application.hpp"

namespace corvane::http {

// Serves the requests of one connection in turn, with a fresh parser per
// request, bounded headers and body, timeouts and keep-alive.
boost::asio::awaitable<void> run_http_session(boost::asio::ip::tcp::socket socket,
                                              const Application& app);

}  // namespace corvane::http
