// The control message path: any text a paired phone sends over the control
// WebSocket is parsed and dispatched by a real session of the in-process
// server (its event loop on a thread with a Windows-sized stack), against a
// driver that records what it is asked to inject. After each message a ping
// must still be answered, unless the message ended the session (a text
// that is not JSON never does); the stream's replies and frame headers must
// stay within the screen and the pacing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "receiver/json.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/server/routes/ws/rate_limiter.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"
#include "tests/fuzz/support/fuzz_receiver.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace corvane;

// The rate limit would refuse most of a fuzzer's messages before dispatch.
// This program links this limiter, which lets every message through, in
// place of the receiver's.
namespace corvane::server::ws {
RateLimiter::RateLimiter(int limit, Clock clock) : _clock(std::move(clock)), _limit(limit) {}
bool RateLimiter::allow() { return true; }
}  // namespace corvane::server::ws

namespace {

constexpr int MAX_FPS = 60;  // the most rd_config may report
constexpr std::chrono::milliseconds REPLY_WAIT{8000};
constexpr std::chrono::milliseconds FRAME_WAIT{1000};

// Well-formed UTF-8 as RFC 3629 has it: what a WebSocket text frame must
// hold (the server closes the connection on anything else).
bool is_utf8(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    std::uint8_t b = p[i];
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > n) return false;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    constexpr std::uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

struct Harness {
  fuzz::FuzzReceiver receiver;
  http::Server server{receiver.io, *receiver.app};
  unsigned short port = 0;
  asio::executor_work_guard<asio::io_context::executor_type> work{receiver.io.get_executor()};
  std::thread loop;

  asio::io_context client_io;
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  std::uint64_t sentinel = 0;
  int screen_w = 0;
  int screen_h = 0;

  Harness() {
    server.listen("127.0.0.1", 0);
    port = server.local_endpoints().front().port();
    loop = std::thread([this] {
      fuzz::run_with_stack(
          fuzz::WINDOWS_MAIN_STACK, [](void* io) { static_cast<asio::io_context*>(io)->run(); },
          &receiver.io);
    });
  }

  // At the end of the run, before the process's own objects go: the stream
  // stopped on the loop, then the loop.
  void stop() {
    std::promise<void> stopped;
    asio::post(receiver.io, [&] {
      receiver.desktop_streamer->stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    receiver.io.stop();
    loop.join();
  }

  // A session of its own; the previous one may still be tearing down and
  // hold the single-controller slot for a moment.
  void connect() {
    for (int attempt = 0; attempt < 4000; ++attempt) {
      ws.emplace(client_io);
      beast::error_code ec;
      beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                           ec);
      // The message and its ping go out at once, not after the first one's
      // delayed acknowledgement (40 ms on Linux).
      if (!ec) beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true), ec);
      if (!ec) ws->handshake("127.0.0.1", "/ws/control?token=" + receiver.token, ec);
      if (!ec) {
        ws->text(true);
        screen_w = screen_h = 0;
        return;
      }
      ws.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 100 ? 1 : 5));
    }
    fuzz::fail("no control session could be opened");
  }

  void check_frame(const std::string& frame) {
    FUZZ_CHECK(frame.size() > 16, "a frame is a header and a picture");
    std::int32_t fields[4];
    std::memcpy(fields, frame.data(), sizeof fields);
    FUZZ_CHECK(fields[2] >= 1 && fields[3] >= 1, "a viewport of at least one pixel");
    if (screen_w > 0) {
      FUZZ_CHECK(fields[2] <= screen_w && fields[3] <= screen_h,
                 "the viewport lies within the screen: " + std::to_string(fields[2]) + "x" +
                     std::to_string(fields[3]));
    }
  }

  enum class Read { message, ended, timed_out };

  // One message within `limit`. A read that timed out leaves the stream
  // unusable: the caller drops the connection.
  Read read_one(beast::flat_buffer& buffer, std::chrono::milliseconds limit) {
    bool done = false;
    beast::error_code result;
    buffer.clear();
    ws->async_read(buffer, [&](beast::error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    client_io.restart();
    client_io.run_for(limit);
    if (!done) {
      beast::get_lowest_layer(*ws).socket().close();
      client_io.restart();
      client_io.run();
      return Read::timed_out;
    }
    return result ? Read::ended : Read::message;
  }

  // Reads until the pong of the sentinel (and, when the message started a
  // stream, its first frame); false when the session ended.
  bool await_pong(const std::string& ts) {
    beast::flat_buffer buffer;
    bool ponged = false;
    bool stream_started = false;
    bool frame_seen = false;
    while (!ponged || (stream_started && !frame_seen)) {
      Read read = read_one(buffer, ponged ? FRAME_WAIT : REPLY_WAIT);
      if (read == Read::ended) return false;
      if (read == Read::timed_out) {
        FUZZ_CHECK(ponged, "the session neither answers a ping nor ends");
        return false;  // no frame came in time: the next message starts afresh
      }
      std::string message = beast::buffers_to_string(buffer.data());
      if (!ws->got_text()) {
        check_frame(message);
        frame_seen = screen_w > 0;
        continue;
      }
      Json reply = Json::parse(message, nullptr, false);
      FUZZ_CHECK(reply.is_object() && reply.contains("t"), "a reply is an object with a type");
      if (reply["t"] == "rd_config") {
        FUZZ_CHECK(reply["maxFps"].is_number_integer(), "maxFps is a whole number");
        int fps = reply["maxFps"].get<int>();
        FUZZ_CHECK(fps >= 1 && fps <= MAX_FPS,
                   "the stream is paced: maxFps " + std::to_string(fps));
        screen_w = reply["screenW"].get<int>();
        screen_h = reply["screenH"].get<int>();
        stream_started = true;
        frame_seen = false;
      }
      if (reply["t"] == "pong" && reply["ts"] == ts) ponged = true;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: its sessions are suspended on the loop when it stops.
  static Harness& harness = []() -> Harness& {
    static Harness* h = new Harness;
    std::atexit([] { h->stop(); });
    return *h;
  }();
  if (!harness.ws) harness.connect();

  beast::error_code ec;
  harness.ws->write(asio::buffer(data, size), ec);
  std::string ts = "sentinel-" + std::to_string(++harness.sentinel);
  std::string ping = Json{{"t", "ping"}, {"ts", ts}}.dump();
  if (!ec) harness.ws->write(asio::buffer(ping), ec);
  bool alive = !ec && harness.await_pong(ts);
  if (is_utf8(data, size) && !Json::accept(fuzz::as_text(data, size))) {
    FUZZ_CHECK(alive, "a text that is not JSON gets the error reply and the session goes on");
  }
  if (!alive) harness.ws.reset();  // the message ended the session
  return 0;
}
