#include "tests/support/raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {
namespace {

sockaddr_in loopback(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return addr;
}

}  // namespace

RawSocket::RawSocket(const std::string& source, int port) {
  _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in from = loopback(source, 0);
  sockaddr_in to = loopback("127.0.0.1", port);
  if (::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::string error = std::strerror(errno);
    ::close(_fd);
    throw std::runtime_error("connect from " + source + ": " + error);
  }
}

RawSocket::~RawSocket() {
  if (_fd >= 0) ::close(_fd);
}

RawSocket::RawSocket(RawSocket&& other) noexcept : _fd(other._fd) { other._fd = -1; }

void RawSocket::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string RawSocket::read_until(const std::string& marker, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (marker.empty() || out.find(marker) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawSocket::read_all(std::chrono::milliseconds timeout) {
  return read_until("", timeout);
}

bool RawSocket::closed_by_peer(std::chrono::milliseconds timeout) {
  pollfd p{_fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  ssize_t n = ::recv(_fd, &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace corvane::testing
