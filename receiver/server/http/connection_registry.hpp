#pragma once
// The server's open connections, so that shutdown can end every one of them
// while the objects their handlers use still exist. Asked to close, a
// connection ends politely (a WebSocket with its close frame); one that has
// not ended within the grace time is cut off. Touched only on the loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane::http {

// How long connections asked to close may take before they are cut off,
// and how long their handlers may then take to finish (a session's
// teardown waits for a capture thread for up to 2 s).
inline constexpr std::chrono::milliseconds CLOSE_GRACE{2000};
inline constexpr std::chrono::milliseconds CUT_WAIT{5000};

struct RegistryState;

class ConnectionRegistry {
 public:
  // What the server may do to one connection.
  struct Ending {
    std::function<void()> close;  // end it politely
    std::function<void()> cut;    // close its socket now
  };

  // A connection's place in the registry, held by its session for as long
  // as the session runs.
  class Registration {
   public:
    explicit Registration(ConnectionRegistry& registry);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Replaces how the connection ends (an upgrade hands it to the
    // WebSocket). While the registry is closing, `close` runs at once.
    void set(Ending ending);
    // The WebSocket close code the registry's closing asks for.
    std::uint16_t going_away_code() const;

   private:
    // Shared, so that a session whose frame outlives the server (a loop
    // stopped and destroyed with work pending) still deregisters safely.
    std::shared_ptr<RegistryState> _state;
    std::uint64_t _id;
  };

  explicit ConnectionRegistry(const boost::asio::any_io_executor& executor);
  ~ConnectionRegistry();
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  bool closing() const;
  // The close code for WebSockets when the registry closes them (1001
  // unless set).
  void set_going_away_code(std::uint16_t code);
  std::size_t size() const;

  // Asks every connection to close and waits until all have ended: those
  // left after `grace` are cut off and waited for up to `cut_wait` more.
  // False when some were still running after that.
  boost::asio::awaitable<bool> close_all(std::chrono::milliseconds grace = CLOSE_GRACE,
                                         std::chrono::milliseconds cut_wait = CUT_WAIT);

 private:
  void _run_all(std::function<void()> Ending::*which);
  boost::asio::awaitable<void> _wait_empty(std::chrono::milliseconds limit);

  boost::asio::steady_timer _emptied;
  std::shared_ptr<RegistryState> _state;
};

struct RegistryState {
  std::map<std::uint64_t, ConnectionRegistry::Ending> connections;
  std::uint64_t next_id = 1;
  bool closing = false;
  std::uint16_t going_away_code = 1001;
  // The registry's timer, woken when the last connection ends; null once
  // the registry is gone.
  boost::asio::steady_timer* emptied = nullptr;
};

}  // namespace corvane::http
