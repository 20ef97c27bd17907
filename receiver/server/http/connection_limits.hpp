#pragma once
// How many connections the server holds at once, in all and per client
// address. A connection beyond the per-client limit is closed as soon as it
// is accepted, so one client cannot use up the process's file descriptors.
// When the whole table is full, a newcomer takes the place of the oldest
// connection that is only waiting for a request, so that a few machines
// holding idle connections cannot keep everyone else out.
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Holds one connection's place until it is destroyed or evicted.
  class Slot {
   public:
    Slot(std::shared_ptr<ConnectionLimits> limits, std::uint64_t id);
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    // How to close the connection should its place be given to a newcomer.
    void on_evict(std::function<void()> close);
    // Waiting for a request: the connection may be evicted. A connection
    // that has never had a whole request goes before one idle after its
    // last reply.
    void waiting();
    // Reading the rest of a request, answering it, or upgraded: kept.
    void busy();

   private:
    std::shared_ptr<ConnectionLimits> _limits;
    std::uint64_t _id = 0;
  };

  ConnectionLimits(std::size_t total, std::size_t per_client)
      : _max_total(total), _max_per_client(per_client) {}

  // A place for a new connection from `client`, or nullopt when its
  // client's limit is reached, or the total with nothing to evict. An IPv4
  // address mapped into IPv6 counts as the IPv4 one.
  std::optional<Slot> admit(boost::asio::ip::address client);

  std::size_t open() const { return _open.size(); }
  // Connections closed so far to make room for newcomers.
  std::size_t evicted() const { return _evicted; }

 private:
  enum class State { fresh, busy, idle };
  struct Entry {
    boost::asio::ip::address client;
    State state = State::fresh;
    std::function<void()> close;
  };

  bool _evict_one();
  void _release(std::uint64_t id);
  Entry* _find(std::uint64_t id);

  std::size_t _max_total;
  std::size_t _max_per_client;
  std::uint64_t _next_id = 1;
  std::size_t _evicted = 0;
  std::map<std::uint64_t, Entry> _open;  // in the order of admission
  std::map<boost::asio::ip::address, std::size_t> _per_client;
};

}  // namespace corvane::http
