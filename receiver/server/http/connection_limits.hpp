#pragma once
// How many connections the server holds at once, in all and per client
// address. A connection beyond either limit is closed as soon as it is
// accepted, so one client (or a flood of idle connections) cannot use up the
// process's file descriptors and keep everyone else out.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>

namespace corvane::http {

// A phone keeps one control connection and a few REST ones, a desktop
// browser up to six per host; a benchmark client 64. The total stays well
// below the usual descriptor limits (256 on some systems, 1024 on Linux).
inline constexpr std::size_t MAX_CONNECTIONS = 192;
inline constexpr std::size_t MAX_CONNECTIONS_PER_CLIENT = 64;

// Used on the event loop only, like the sessions it counts.
class ConnectionLimits : public std::enable_shared_from_this<ConnectionLimits> {
 public:
  // Holds one connection's place until it is destroyed.
  class Slot {
   public:
    Slot(std::shared_ptr<ConnectionLimits> limits, boost::asio::ip::address client);
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    std::shared_ptr<ConnectionLimits> _limits;
    boost::asio::ip::address _client;
  };

  ConnectionLimits(std::size_t total, std::size_t per_client)
      : _max_total(total), _max_per_client(per_client) {}

  // A place for a new connection from `client`, or nullopt when either limit
  // is reached. An IPv4 address mapped into IPv6 counts as the IPv4 one.
  std::optional<Slot> admit(boost::asio::ip::address client);

  std::size_t open() const { return _total; }

 private:
  void _release(const boost::asio::ip::address& client);

  std::size_t _max_total;
  std::size_t _max_per_client;
  std::size_t _total = 0;
  std::map<boost::asio::ip::address, std::size_t> _per_client;
};

}  // namespace corvane::http
