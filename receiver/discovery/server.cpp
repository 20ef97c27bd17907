#include "receiver/discovery/server.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <optional>

#include "receiver/config.hpp"
#include "receiver/discovery/reply_limiter.hpp"
#include "receiver/json.hpp"
#include "receiver/lan_address.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/net.hpp"
#include "receiver/platform/thread_name.hpp"

namespace corvane::discovery {
namespace {

log::Logger logger() { return log::get("receiver.discovery"); }

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string ascii_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

// JSON with a blank after each colon and comma.
std::string spaced_json(const Json& value) {
  std::string out;
  if (value.is_object()) {
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ", ";
      out += ascii_json(it.key()) + ": " + spaced_json(it.value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      out += spaced_json(value[i]);
    }
    out += ']';
  } else {
    out = ascii_json(value);
  }
  return out;
}

}  // namespace

bool is_request(std::string_view datagram) {
  while (!datagram.empty() && is_ascii_space(datagram.front())) datagram.remove_prefix(1);
  while (!datagram.empty() && is_ascii_space(datagram.back())) datagram.remove_suffix(1);
  return datagram == REQUEST;
}

std::string build_reply(const std::string& host_name, const std::string& ip,
                        std::int64_t http_port) {
  Json reply;
  reply["name"] = host_name;
  reply["ip"] = ip;
  reply["port"] = http_port;
  reply["version"] = config::VERSION;
  reply["app"] = config::APP_NAME;
  return spaced_json(reply);
}

DiscoveryConfig config_from_settings(const config::Settings& settings) {
  return DiscoveryConfig{settings.DISCOVERY_PORT.value, settings.PORT.value};
}

// One listener's own state. `stop` may come from any thread at any time,
// also before the socket exists; only the listener thread creates and
// closes the socket.
struct DiscoveryServer::Listener {
  std::mutex mutex;
  bool running = true;                    // guarded by mutex
  platform::UdpSocket* socket = nullptr;  // guarded by mutex; owned by the thread
  std::atomic<bool> finished{false};      // the thread is about to end; socket closed

  void stop() {
    std::lock_guard lock(mutex);
    running = false;
    if (socket != nullptr) socket->shut_down();
  }

  bool is_running() {
    std::lock_guard lock(mutex);
    return running;
  }

  // Makes `s` the socket that stop() wakes; false when stopped already.
  bool adopt(platform::UdpSocket* s) {
    std::lock_guard lock(mutex);
    socket = running ? s : nullptr;
    return running;
  }

  void release_socket() {
    std::lock_guard lock(mutex);
    running = false;
    socket = nullptr;
  }
};

namespace {

// Answers one datagram when it is a request. Failures to build or send a
// reply concern that one datagram only.
void answer(platform::UdpSocket& socket, std::string_view datagram,
            const platform::Ipv4Endpoint& sender, const DiscoveryConfig& config,
            ReplyLimiter& limiter) {
  if (!is_request(datagram)) return;
  if (!limiter.allow(sender.address)) return;
  std::string reply = build_reply(platform::host_name(), lan::get_lan_ip(), config.http_port);
  socket.send_to(reply, sender);
  logger()->debug("Discovery response sent to ('{}', {})", sender.address, sender.port);
}

void listen(const std::shared_ptr<DiscoveryServer::Listener>& self,
            std::optional<platform::UdpSocket>& socket, const DiscoveryConfig& config) {
  try {
    socket.emplace();
    if (!self->adopt(&*socket)) return;  // stopped before it began
    socket->set_reuse_address();
    socket->set_receive_timeout(RECEIVE_TIMEOUT);
    socket->bind_any(config.discovery_port);
  } catch (const std::exception& e) {
    logger()->error("Discovery server failed to start: {}", e.what());
    return;
  }

  // One logger for the loop: clang 14 destroys a case's temporary logger
  // handle on paths that never made it, when the switch has a return.
  const log::Logger events = logger();
  std::array<char, MAX_DATAGRAM_SIZE> buffer{};
  ReplyLimiter limiter;
  while (self->is_running()) {
    try {
      platform::ReceiveResult received = socket->receive_from(buffer);
      if (!self->is_running()) break;
      switch (received.status) {
        case platform::ReceiveStatus::timeout: break;
        case platform::ReceiveStatus::dropped:
          events->debug("Discovery datagram dropped: {}", received.error);
          break;
        case platform::ReceiveStatus::closed: return;
        case platform::ReceiveStatus::failed:
          events->error("Discovery server failed to start: {}", received.error);
          return;
        case platform::ReceiveStatus::datagram:
          answer(*socket, std::string_view(buffer.data(), received.size), received.sender, config,
                 limiter);
          break;
      }
    } catch (const std::exception& e) {
      if (self->is_running()) events->warn("Discovery listen error: {}", log::safe(e.what()));
    }
  }
}

// The thread owns its listener: `self` is held by value for the thread's life.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void run_listener(std::shared_ptr<DiscoveryServer::Listener> self, DiscoveryConfig config) {
  platform::set_current_thread_name("discovery");
  std::optional<platform::UdpSocket> socket;
  try {
    listen(self, socket, config);
  } catch (...) {
    // Logging itself failed; the listener ends all the same.
  }
  self->release_socket();
  socket.reset();  // closes it; stop() no longer reaches it
  self->finished = true;
}

}  // namespace

DiscoveryServer::DiscoveryServer(DiscoveryConfig config) : _config(config) {}

DiscoveryServer::~DiscoveryServer() {
  std::vector<ListenerThread> threads;
  {
    std::lock_guard lock(_mutex);
    if (_current) _current->stop();
    _current.reset();
    threads = std::move(_threads);
  }
  for (auto& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

bool DiscoveryServer::enabled() const {
  std::lock_guard lock(_mutex);
  return _enabled;
}

void DiscoveryServer::set_enabled(bool value) {
  std::lock_guard lock(_mutex);
  if (value == _enabled) return;
  _enabled = value;
  if (value) {
    _start_locked();
  } else {
    _stop_locked();
  }
}

void DiscoveryServer::start() {
  std::lock_guard lock(_mutex);
  _start_locked();
}

void DiscoveryServer::stop() {
  std::lock_guard lock(_mutex);
  _stop_locked();
}

bool DiscoveryServer::running() const {
  std::lock_guard lock(_mutex);
  return _current && _current->is_running();
}

void DiscoveryServer::_start_locked() {
  if ((_current && _current->is_running()) || !_enabled) return;
  _join_finished_locked();
  auto listener = std::make_shared<Listener>();
  _current = listener;
  logger()->info("Discovery server started on UDP port {}", _config.discovery_port);
  try {
    _threads.reserve(_threads.size() + 1);  // so that a started thread is always kept
    _threads.push_back({listener, std::thread(run_listener, listener, _config)});
  } catch (const std::exception& e) {
    listener->release_socket();
    logger()->error("Discovery server failed to start: {}", e.what());
  }
}

void DiscoveryServer::_stop_locked() {
  if (_current) _current->stop();
  _current.reset();
  logger()->info("Discovery server stopped");
}

void DiscoveryServer::_join_finished_locked() {
  for (auto it = _threads.begin(); it != _threads.end();) {
    if (it->listener->finished) {
      if (it->thread.joinable()) it->thread.join();
      it = _threads.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace corvane::discovery
