#pragma once
// A streaming multipart/form-data reader over a request body: parts are
// met one after the other, and a part's content is handed on in pieces as
// it arrives, never held whole.
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "receiver/server/http/body_reader.hpp"
#include "receiver/server/http/request.hpp"

namespace corvane::http {

// The longest header block of one part, and the most bytes before the first
// boundary.
inline constexpr std::size_t MAX_PART_HEADER_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_PREAMBLE_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_BOUNDARY_CHARS = 70;

// The body is not a well-formed multipart form, found before any content
// of the part being looked for was handed on. Answered 400 {"detail": code}.
class MultipartError : public std::runtime_error {
 public:
  explicit MultipartError(std::string code)
      : std::runtime_error("malformed multipart body: " + code), _code(std::move(code)) {}
  const std::string& code() const { return _code; }

 private:
  std::string _code;
};

struct MultipartPart {
  std::string name;                     // the form field's name
  std::optional<std::string> filename;  // absent for a plain field
  std::string content_type;             // empty when not given
};

class MultipartReader {
 public:
  // Reads the form the request's Content-Type announces. A body that is not
  // multipart/form-data has no parts; multipart/form-data without a usable
  // boundary throws MultipartError ("missing_boundary", "invalid_boundary").
  MultipartReader(const Request& request, BodyReader& body);
  // A body with this boundary (without the leading "--").
  MultipartReader(BodyReader& body, const std::string& boundary);

  // Moves to the next part, skipping what is left of the current one;
  // nullopt after the last. Throws MultipartError when the body is
  // malformed, BodyReadError when it could not be read.
  boost::asio::awaitable<std::optional<MultipartPart>> next_part();

  // The next part named `name`, skipping any others; throws ValidationError
  // (the field is required) when there is none.
  boost::asio::awaitable<MultipartPart> require_part(const std::string& name);

  // Fills `out` with the current part's content and returns how many bytes
  // it holds: fewer than its size only at the end of the part, 0 once the
  // part is over. A body that ends or breaks off inside the part throws
  // BodyReadError.
  boost::asio::awaitable<std::size_t> read(std::span<char> out);

 private:
  enum class State { before_first, in_part, after_delimiter, done };

  void _start(const std::string& boundary);
  std::string_view _unread() const;
  // Reads more of the body behind what is buffered; false at its end.
  boost::asio::awaitable<bool> _fill();
  boost::asio::awaitable<void> _find_first_delimiter();
  boost::asio::awaitable<void> _skip_part();
  boost::asio::awaitable<MultipartPart> _read_part_headers();
  // Content of the current part up to the next delimiter, at most `max`
  // bytes, available without reading; sets _state past the delimiter once
  // it is reached.
  std::string_view _take_content(std::size_t max);

  BodyReader& _body;
  std::string _delimiter;  // "\r\n--" + boundary
  std::vector<char> _buffer;
  std::size_t _begin = 0;
  std::size_t _end = 0;
  State _state = State::before_first;
};

}  // namespace corvane::http
