#pragma once
// A plain TCP connection to the receiver on 127.0.0.1, optionally from
// another loopback address (127.0.0.2, ...), for tests that need to see the
// bytes on the wire or hold many connections at once.
#include <chrono>
#include <string>

namespace corvane::testing {

class RawSocket {
 public:
  // Connects from `source` (any 127.x.y.z address) to 127.0.0.1:port.
  // Throws std::runtime_error when the connection cannot be made.
  RawSocket(const std::string& source, int port);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  RawSocket& operator=(RawSocket&&) = delete;

  void send(const std::string& bytes);
  // What arrives until `marker` has been read (included), the peer closes,
  // or the timeout passes.
  std::string read_until(const std::string& marker, std::chrono::milliseconds timeout);
  // Everything until the peer closes or the timeout passes.
  std::string read_all(std::chrono::milliseconds timeout);
  // True when the peer closed the connection within the timeout.
  bool closed_by_peer(std::chrono::milliseconds timeout);

 private:
  int _fd = -1;
};

}  // namespace corvane::testing
