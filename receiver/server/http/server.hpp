#pragma once
// Listens on HOST:PORT and runs one HTTP session per connection on the
// given event loop.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "receiver/server/http/application.hpp"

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

 private:
  boost::asio::io_context& _io;
  const Application& _app;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> _acceptors;
  std::shared_ptr<ConnectionLimits> _limits;
};

}  // namespace corvane::http
