#pragma once
// The body of a streaming request, handed to its route piece by piece as it
// arrives, so that the route never has to hold it whole.
#include <cstddef>
#include <span>
#include <stdexcept>

#include <boost/asio/awaitable.hpp>

namespace corvane::http {

// The body could not be read to its end: the client went away, fell silent
// for longer than the route's idle timeout, or broke the framing.
class BodyReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BodyReader {
 public:
  virtual ~BodyReader() = default;

  // Reads the next bytes of the body into `out` and returns how many; 0
  // only at the end of the body (or for an empty `out`). Returns as soon as
  // some bytes are there. Throws BodyReadError.
  virtual boost::asio::awaitable<std::size_t> read_some(std::span<char> out) = 0;
};

}  // namespace corvane::http
