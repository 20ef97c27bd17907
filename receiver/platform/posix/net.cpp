#include "receiver/platform/net.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvane::platform {
namespace {

std::string error_text(int error) {
  return "[Errno " + std::to_string(error) + "] " + std::generic_category().message(error);
}

[[noreturn]] void throw_errno() { throw NetError(error_text(errno)); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

UdpSocket::UdpSocket() : _handle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  if (_handle < 0) throw_errno();
}

UdpSocket::~UdpSocket() { ::close(fd_of(_handle)); }

void UdpSocket::set_reuse_address() {
  int one = 1;
  if (::setsockopt(fd_of(_handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    throw_errno();
  }
}

void UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_of(_handle), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    throw_errno();
  }
}

void UdpSocket::bind_any(std::int64_t port) {
  if (port < 0 || port > 65535) throw NetError("bind(): port must be 0-65535.");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd_of(_handle), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw_errno();
  }
}

ReceiveResult UdpSocket::_receive(std::span<char> buffer) {
  ReceiveResult result;
  sockaddr_in from{};
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t n = ::recvmsg(fd_of(_handle), &msg, 0);
  if (n < 0) {
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      result.status = ReceiveStatus::timeout;
    } else if (error == ECONNREFUSED || error == EMSGSIZE) {
      result.status = ReceiveStatus::dropped;
      result.error = error_text(error);
    } else {
      result.error = error_text(error);
    }
    return result;
  }
  if ((msg.msg_flags & MSG_TRUNC) != 0) {
    result.status = ReceiveStatus::dropped;
    result.error = error_text(EMSGSIZE);
    return result;
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  result.status = ReceiveStatus::datagram;
  result.size = static_cast<std::size_t>(n);
  result.sender = Ipv4Endpoint{text, ntohs(from.sin_port)};
  return result;
}

void UdpSocket::send_to(std::string_view bytes, const Ipv4Endpoint& to) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(to.port);
  if (::inet_pton(AF_INET, to.address.c_str(), &addr.sin_addr) != 1) {
    throw NetError("not an IPv4 address: " + to.address);
  }
  if (::sendto(fd_of(_handle), bytes.data(), bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
    throw_errno();
  }
}

void UdpSocket::shut_down() noexcept {
  _shut_down.store(true);
  // On an unbound or unconnected socket this reports ENOTCONN but still
  // wakes a blocked receive.
  ::shutdown(fd_of(_handle), SHUT_RDWR);
}

void make_listener_exclusive(std::intptr_t socket_handle) {
  int one = 1;
  if (::setsockopt(fd_of(socket_handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    throw_errno();
  }
}

AddressOptions address_options(std::intptr_t socket_handle) {
  int value = 0;
  socklen_t size = sizeof value;
  AddressOptions options;
  if (::getsockopt(fd_of(socket_handle), SOL_SOCKET, SO_REUSEADDR, &value, &size) == 0) {
    options.reuse_address = value != 0;
  }
  return options;
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace corvane::platform
