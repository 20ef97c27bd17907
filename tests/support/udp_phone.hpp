#pragma once
// A phone on the LAN as the discovery tests play it: a UDP socket bound to
// its own port on a loopback address, sending to and hearing from the
// receiver's port on 127.0.0.1.
#include <chrono>
#include <optional>
#include <string>

namespace corvane::testing {

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

class UdpPhone {
 public:
  // `address`: the loopback address to send from (127.0.0.2 is another host).
  explicit UdpPhone(const char* address = "127.0.0.1");
  ~UdpPhone();
  UdpPhone(const UdpPhone&) = delete;
  UdpPhone& operator=(const UdpPhone&) = delete;

  int port() const { return _port; }
  // Sends one datagram to 127.0.0.1:port; a short send fails the test.
  void send(int port, const std::string& bytes);
  // The next datagram within the timeout; 0 ms: only one already waiting.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  void close();

 private:
  int _fd;
  int _port = 0;
};

}  // namespace corvane::testing
