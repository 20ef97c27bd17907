// The multipart reader: any Content-Type and body, handed over in pieces of
// any size, are read part by part without reading past the body, and every
// malformed form is refused as such (never another failure).
//
// Input: the Content-Type value up to the first line feed, one byte for the
// piece size, one for the read size, then the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "receiver/server/http/multipart.hpp"
#include "receiver/server/http/validation.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

namespace asio = boost::asio;
using namespace corvane;

namespace {

// Stands in for a network body: it hands out an in-memory view in slices of at most _piece bytes.
// The view does not own its bytes, so they must outlive the reader.
class PiecewiseBody final : public http::BodyReader {
 public:
  PiecewiseBody(std::string_view data, std::size_t piece) : _data(data), _piece(piece) {}

  asio::awaitable<std::size_t> read_some(std::span<char> out) override {
    // The smallest of the three limits wins. With a 64-byte buffer, a piece of 5 and a 12-byte
    // body, successive calls return 5, 5, 2 and then 0, which is how the end of the body shows.
    std::size_t n = std::min({out.size(), _piece, _data.size() - _at});
    std::memcpy(out.data(), _data.data() + _at, n);
    _at += n;
    co_return n;
  }

 private:
  std::string_view _data;
  std::size_t _piece;
  std::size_t _at = 0;
};

// The request and body are borrowed across suspensions, so the caller must keep both alive until
// the coroutine has finished.
asio::awaitable<void> read_form(const http::Request& request, std::string_view body,
                                std::size_t piece, std::size_t chunk, bool like_upload) {
  PiecewiseBody reader(body, piece);
  std::vector<char> buffer(chunk);
  std::size_t content = 0;
  // These three exception types count as a proper refusal and end the coroutine normally. Anything
  // else escapes to the completion handler and is reported as a failure.
  try {
    http::MultipartReader form(request, reader);
    auto read_part = [&]() -> asio::awaitable<void> {
      for (;;) {
        std::size_t n = co_await form.read(buffer);
        FUZZ_CHECK(n <= buffer.size(), "a read fits its buffer");
        if (n == 0) break;
        content += n;
        // The sum runs over all parts of the form, not just the current one, so bytes delivered
        // twice would show here.
        FUZZ_CHECK(content <= body.size(), "no more content than body");
      }
      FUZZ_CHECK(co_await form.read(buffer) == 0, "a finished part stays finished");
    };
    if (like_upload) {
      http::MultipartPart part = co_await form.require_part("file");
      FUZZ_CHECK(part.name == "file", "the part asked for");
      co_await read_part();
    } else {
      for (int parts = 0; auto part = co_await form.next_part(); ++parts) {
        FUZZ_CHECK(parts <= static_cast<int>(body.size()), "parts come from the body");
        co_await read_part();
      }
      FUZZ_CHECK(!(co_await form.next_part()), "the last part stays the last");
    }
  } catch (const http::MultipartError&) {
  } catch (const http::ValidationError&) {
  } catch (const http::BodyReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  std::size_t line_end = input.find('\n');
  // Both control bytes must follow the line feed, while the body may be empty: "a", a line feed
  // and two bytes is the shortest form with a one-letter type. Returning -1 keeps the input out of
  // the corpus.
  if (line_end == std::string_view::npos || input.size() < line_end + 3) return -1;

  http::Request request;
  request.method = "POST";
  request.path = "/api/upload";
  request.headers.insert("Content-Type", std::string(input.substr(0, line_end)));
  // The unsigned cast keeps bytes above 127 from turning negative. Adding one gives 1 to 256,
  // since a piece of 0 would look like the end of the body.
  auto piece = static_cast<std::size_t>(static_cast<std::uint8_t>(input[line_end + 1])) + 1;
  auto chunk_byte = static_cast<std::uint8_t>(input[line_end + 2]);
  // The low seven bits give the buffer size, with 0 meaning 65536, and the top bit picks the
  // upload path: 0x85 reads 5 bytes at a time through require_part.
  std::size_t chunk = chunk_byte & 0x7f ? (chunk_byte & 0x7f) : 65536;
  bool like_upload = chunk_byte & 0x80;
  std::string_view body = input.substr(line_end + 3);

  asio::io_context io;
  std::exception_ptr error;
  asio::co_spawn(io, read_form(request, body, piece, chunk, like_upload),
                 [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      fuzz::fail(std::string("the reader failed otherwise than on a malformed form: ") + e.what());
    }
  }
  return 0;
}
