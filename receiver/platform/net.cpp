// What the sockets of every system share; the calls themselves are in
// posix/net.cpp and win32/net.cpp.
#include "receiver/platform/net.hpp"

namespace corvane::platform {

ReceiveResult UdpSocket::receive_from(std::span<char> buffer) {
  ReceiveResult result;
  if (!_shut_down.load()) result = _receive(buffer);
  // A shut_down() while the call waited wins over whatever woke it.
  if (_shut_down.load()) {
    result = ReceiveResult{};
    result.status = ReceiveStatus::closed;
  }
  return result;
}

}  // namespace corvane::platform
