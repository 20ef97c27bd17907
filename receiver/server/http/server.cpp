#include "receiver/server/http/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "receiver/log.hpp"
#include "receiver/platform/net.hpp"
#include "receiver/server/http/http_session.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace corvane::http {
namespace {

log::Logger logger() { return log::get("receiver.server.http.server"); }

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, const Application& app,
                                  ConnectionRegistry& connections) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      logger()->warn("Accept failed: {}", ec.message());
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(acceptor->get_executor(), run_http_session(std::move(socket), app, connections),
                   [](std::exception_ptr error) {
                     if (!error) return;
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       logger()->error("Connection failed\n{}", log::safe(e.what()));
                     }
                   });
  }
}

}  // namespace

Server::Server(asio::io_context& io, const Application& app)
    : _io(io), _app(app), _connections(io.get_executor()) {}

void Server::listen(const std::string& host, std::int64_t port) {
  if (port < 0 || port > 65535) {
    throw ListenError("cannot listen on " + host + ":" + std::to_string(port) +
                      ": port out of range 0-65535");
  }
  const std::string bind_host = host.empty() ? "0.0.0.0" : host;
  boost::system::error_code ec;
  tcp::resolver resolver(_io);
  auto results = resolver.resolve(bind_host, std::to_string(port),
                                  tcp::resolver::passive | tcp::resolver::address_configured, ec);
  if (ec || results.empty()) {
    throw ListenError("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                      (ec ? ec.message() : "no address"));
  }
  std::string first_error;
  for (const auto& entry : results) {
    auto acceptor = std::make_shared<tcp::acceptor>(_io);
    tcp::endpoint endpoint = entry.endpoint();
    boost::system::error_code bind_ec;
    acceptor->open(endpoint.protocol(), bind_ec);
    if (!bind_ec) {
      try {
        platform::make_listener_exclusive(static_cast<std::intptr_t>(acceptor->native_handle()));
      } catch (const platform::NetError& e) {
        if (first_error.empty()) first_error = e.what();
        continue;
      }
    }
    if (!bind_ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), bind_ec);
    if (!bind_ec) acceptor->bind(endpoint, bind_ec);
    if (!bind_ec) acceptor->listen(asio::socket_base::max_listen_connections, bind_ec);
    if (bind_ec) {
      if (first_error.empty()) first_error = bind_ec.message();
      continue;
    }
    _acceptors.push_back(acceptor);
    asio::co_spawn(_io, accept_loop(acceptor, _app, _connections), asio::detached);
  }
  if (_acceptors.empty()) {
    throw ListenError("cannot listen on " + host + ":" + std::to_string(port) + ": " + first_error);
  }
}

asio::awaitable<void> Server::shutdown() {
  for (const auto& acceptor : _acceptors) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  }
  std::size_t open = _connections.size();
  if (open > 0) logger()->info("Closing {} open connection(s)", open);
  if (!co_await _connections.close_all()) {
    logger()->warn("{} connection(s) still open after shutdown", _connections.size());
  }
}

std::vector<std::intptr_t> Server::native_handles() const {
  std::vector<std::intptr_t> out;
  for (const auto& a : _acceptors) out.push_back(static_cast<std::intptr_t>(a->native_handle()));
  return out;
}

std::vector<tcp::endpoint> Server::local_endpoints() const {
  std::vector<tcp::endpoint> out;
  for (const auto& a : _acceptors) {
    boost::system::error_code ec;
    auto ep = a->local_endpoint(ec);
    if (!ec) out.push_back(ep);
  }
  return out;
}

}  // namespace corvane::http
