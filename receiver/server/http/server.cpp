#include "receiver/server/http/server.hpp"

#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "receiver/log.hpp"
#include "receiver/platform/net.hpp"
#include "receiver/server/http/connection_limits.hpp"
#include "receiver/server/http/http_session.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace corvane::http {
namespace {

log::Logger logger() { return log::get("receiver.server.http.server"); }

// An accept that failed for want of resources (descriptors, buffers):
// retrying at once would fail again, so the loop pauses instead of spinning.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{200};

bool is_transient(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::interrupted || ec == asio::error::try_again;
}

void log_session_failure(const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logger()->error("Connection failed\n{}", log::safe(e.what()));
  }
}

asio::awaitable<void> run_admitted(tcp::socket socket, const Application& app,
                                   ConnectionRegistry& connections, ConnectionLimits::Slot slot) {
  // The slot holds the connection's place until the session ends.
  co_await run_http_session(std::move(socket), app, connections, &slot);
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, const Application& app,
                                  std::shared_ptr<ConnectionLimits> limits,
                                  ConnectionRegistry& connections) {
  asio::steady_timer pause(acceptor->get_executor());
  std::size_t failed = 0;   // accepts failed in a row; one line per burst
  bool over_limit = false;  // one line per burst of refused connections
  bool evicting = false;    // one line per burst of evictions
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec && is_transient(ec)) continue;
    if (ec) {
      if (failed++ == 0) {
        logger()->warn("Accept failed: {}; pausing new connections", ec.message());
      }
      pause.expires_after(ACCEPT_PAUSE);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (failed > 0) {
      logger()->info("Accepting connections again after {} failed attempts", failed);
      failed = 0;
    }
    boost::system::error_code endpoint_ec;
    auto peer = socket.remote_endpoint(endpoint_ec);
    const std::size_t evicted_before = limits->evicted();
    std::optional<ConnectionLimits::Slot> slot =
        endpoint_ec ? std::nullopt : limits->admit(peer.address());
    if (limits->evicted() == evicted_before) {
      evicting = false;
    } else if (!evicting) {
      evicting = true;
      logger()->warn(
          "Connection table full ({} open): closing the oldest connections "
          "still waiting for a request",
          limits->open());
    }
    if (!slot) {
      if (!over_limit) {
        logger()->warn("Connection limit reached ({} open, at most {} per client): closing {}",
                       limits->open(), MAX_CONNECTIONS_PER_CLIENT,
                       endpoint_ec ? std::string("-") : peer.address().to_string());
      }
      over_limit = true;
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    over_limit = false;
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(acceptor->get_executor(),
                   run_admitted(std::move(socket), app, connections, std::move(*slot)),
                   log_session_failure);
  }
}

}  // namespace

Server::Server(asio::io_context& io, const Application& app)
    : _io(io),
      _app(app),
      _connections(io.get_executor()),
      _limits(std::make_shared<ConnectionLimits>(MAX_CONNECTIONS, MAX_CONNECTIONS_PER_CLIENT)) {}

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
    if (!bind_ec && endpoint.address().is_v6())
      acceptor->set_option(asio::ip::v6_only(true), bind_ec);
    if (!bind_ec) acceptor->bind(endpoint, bind_ec);
    if (!bind_ec) acceptor->listen(asio::socket_base::max_listen_connections, bind_ec);
    if (bind_ec) {
      if (first_error.empty()) first_error = bind_ec.message();
      continue;
    }
    _acceptors.push_back(acceptor);
    asio::co_spawn(_io, accept_loop(acceptor, _app, _limits, _connections), asio::detached);
  }
  if (_acceptors.empty()) {
    throw ListenError("cannot listen on " + host + ":" + std::to_string(port) + ": " + first_error);
  }
}

asio::awaitable<void> Server::shutdown(std::uint16_t ws_close_code) {
  _connections.set_going_away_code(ws_close_code);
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
