#pragma once
// The LAN discovery responder: a listener thread that answers the UDP
// request "DISCOVER_CORVANE" with a small JSON description of this receiver.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "receiver/config.hpp"

namespace corvane::discovery {

inline constexpr std::string_view REQUEST = "DISCOVER_CORVANE";
// Longer datagrams are dropped unread.
inline constexpr std::size_t MAX_DATAGRAM_SIZE = 1024;
// How long a receive waits, and so how often the listener looks at its flag.
inline constexpr std::chrono::milliseconds RECEIVE_TIMEOUT{1000};

// Whether a datagram is a request: exactly REQUEST, byte for byte, once
// ASCII white space is removed from both ends.
bool is_request(std::string_view datagram);

// The reply datagram: {"name": ..., "ip": ..., "port": ..., "version": ...,
// "app": ...} with a blank after each colon and comma, every non-ASCII
// character escaped, so the bytes are pure ASCII.
std::string build_reply(const std::string& host_name, const std::string& ip,
                        std::int64_t http_port);

struct DiscoveryConfig {
  std::int64_t discovery_port = 0;  // the UDP port listened on
  std::int64_t http_port = 0;       // the port the reply announces
};

// DISCOVERY_PORT and PORT of the settings.
DiscoveryConfig config_from_settings(const config::Settings& settings);

// `enabled`, `start` and `stop` are serialised by one mutex and may be called
// from any thread. Each listener owns its socket and its running flag, so a
// listener that ends never touches one started after it.
class DiscoveryServer {
 public:
  explicit DiscoveryServer(DiscoveryConfig config);
  // Stops the listener without logging and waits for every listener thread.
  ~DiscoveryServer();
  DiscoveryServer(const DiscoveryServer&) = delete;
  DiscoveryServer& operator=(const DiscoveryServer&) = delete;

  bool enabled() const;
  // A change stores the flag and then starts (true) or stops (false).
  void set_enabled(bool value);

  // Starts a listener unless one is running or discovery is disabled.
  void start();
  // Stops the current listener, if any, and logs that it did.
  void stop();

  // Whether the current listener is active.
  bool running() const;

  // One listener's socket and flags (defined with the listener thread).
  struct Listener;

 private:
  struct ListenerThread {
    std::shared_ptr<Listener> listener;
    std::thread thread;
  };

  void _start_locked();
  void _stop_locked();
  void _join_finished_locked();

  const DiscoveryConfig _config;
  mutable std::mutex _mutex;
  bool _enabled = true;
  std::shared_ptr<Listener> _current;
  std::vector<ListenerThread> _threads;
};

}  // namespace corvane::discovery
