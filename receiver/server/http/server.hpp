#pragma once
// Listens on HOST:PORT and runs one HTTP session per connection on the
// given event loop.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "receiver/server/http/application.hpp"
#include "receiver/server/http/connection_registry.hpp"

namespace corvane::http {

class ConnectionLimits;

class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Server {
 public:
  Server(boost::asio::io_context& io, const Application& app);

  // Binds and listens; an empty host means every interface. Throws
  // ListenError with a clear message when nothing can be bound.
  void listen(const std::string& host, std::int64_t port);

  std::vector<boost::asio::ip::tcp::endpoint> local_endpoints() const;
  // The listening sockets' system handles, for checks of their options.
  std::vector<std::intptr_t> native_handles() const;

  // Stops accepting, then ends every open connection and waits until their
  // sessions have finished (WebSocket sessions with their teardown), so that
  // nothing of theirs runs after the objects they use are gone. Runs on the
  // loop; the loop itself is left running.
  // WebSockets are closed with `ws_close_code`.
  boost::asio::awaitable<void> shutdown(std::uint16_t ws_close_code = 1001);

 private:
  boost::asio::io_context& _io;
  const Application& _app;
  ConnectionRegistry _connections;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> _acceptors;
  std::shared_ptr<ConnectionLimits> _limits;
};

}  // namespace corvane::http
