#pragma once
// IPv4 UDP sockets and the machine's host name, as the discovery responder
// uses them. A receive reports what happened as a status, so that a caller
// can tell a datagram that was lost from a socket that failed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::platform {

// A socket call that failed. what() is the system's error text, such as
// "[Errno 98] Address already in use".
class NetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Ipv4Endpoint {
  std::string address;  // dotted quad
  std::uint16_t port = 0;
};

enum class ReceiveStatus {
  datagram,  // `size` bytes were received from `sender`
  timeout,   // nothing arrived within the receive timeout (or the wait was interrupted)
  dropped,   // one datagram was lost (longer than the buffer, or the system reported an
             // unreachable port for an earlier send); `error` says which; the socket goes on
  closed,    // shut_down() was called
  failed,    // the socket itself failed; `error` holds the system's text
};

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::failed;
  std::size_t size = 0;
  Ipv4Endpoint sender;
  std::string error;
};

class UdpSocket {
 public:
  // An IPv4 UDP socket. On Windows the reporting of unreachable ports is
  // switched off (SIO_UDP_CONNRESET), so that a reply sent to a port that has
  // been closed never fails a later receive. Throws NetError.
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // SO_REUSEADDR set to 1. Throws NetError.
  void set_reuse_address();
  // Makes a receive give up after `timeout`. Throws NetError.
  void set_receive_timeout(std::chrono::milliseconds timeout);
  // Binds to all interfaces. Throws NetError, also for a port outside 0..65535.
  void bind_any(std::int64_t port);

  // Receives one datagram of at most buffer.size() bytes; a longer one is
  // dropped whole rather than cut short. Never throws.
  ReceiveResult receive_from(std::span<char> buffer);

  // Sends one datagram. Throws NetError.
  void send_to(std::string_view bytes, const Ipv4Endpoint& to);

  // Wakes a receive that another thread is blocked in and makes every later
  // receive return `closed`. The socket stays open: only its owner closes it,
  // by destroying it. Safe to call from any thread while the socket exists.
  // On Windows a blocked receive may notice only at its timeout.
  void shut_down() noexcept;

 private:
  // One receive call and its outcome, shut_down() aside (each system's own).
  ReceiveResult _receive(std::span<char> buffer);

  std::intptr_t _handle;  // the descriptor, or the Windows SOCKET
  std::atomic<bool> _shut_down{false};
};

// The address rule of a TCP listening socket, set on the open socket
// (its system handle) before it binds: while it listens no other socket can
// bind the same port. On Windows that is SO_EXCLUSIVEADDRUSE (SO_REUSEADDR
// there would let a second process bind the port in use and take a share of
// its connections); elsewhere SO_REUSEADDR, which only lets a restarted
// receiver bind past connections left in TIME_WAIT. Throws NetError.
void make_listener_exclusive(std::intptr_t socket_handle);

// The two options as the system reports them for a socket; false where the
// system has no such option.
struct AddressOptions {
  bool exclusive_address_use = false;
  bool reuse_address = false;
};
AddressOptions address_options(std::intptr_t socket_handle);

// The machine's host name in UTF-8; empty when it cannot be read.
std::string host_name();

}  // namespace corvane::platform
