#include "tests/support/udp_phone.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

int free_udp_port() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

UdpPhone::UdpPhone(const char* address) : _fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
  sockaddr_in addr = loopback(0);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  _port = ntohs(addr.sin_port);
}

UdpPhone::~UdpPhone() { close(); }

void UdpPhone::send(int port, const std::string& bytes) {
  sockaddr_in to = loopback(port);
  ssize_t sent =
      ::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_EQ(sent, static_cast<ssize_t>(bytes.size())) << "sendto to port " << port;
}

std::optional<std::string> UdpPhone::receive(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buffer[2048];
  ssize_t n = ::recv(_fd, buffer, sizeof buffer, timeout.count() == 0 ? MSG_DONTWAIT : 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

void UdpPhone::close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

}  // namespace corvane::testing
