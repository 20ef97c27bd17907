// The control message path: any text a paired phone sends over the control
// WebSocket is handed, one message at a time, to a real control session of
// the in-process receiver (parse, rate limit, dispatch to the real handlers,
// on its event loop on a thread with a Windows-sized stack), against a
// driver that records what it is asked to inject. The session writes its
// replies to a real WebSocket, which this program reads as the phone would.
// A message may end the session only as the phone's fault (a value of the
// wrong type): never when it is not JSON, never as a failure of the
// receiver's own. The stream's replies and frame headers must stay within
// the screen and the pacing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "receiver/json.hpp"
#include "receiver/server/http/websocket.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/server/routes/ws/rate_limiter.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"
#include "tests/fuzz/support/fuzz_receiver.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace corvane;
using server::ws::ControlSession;

// The rate limit would refuse most of a fuzzer's messages before dispatch.
// This program links this limiter, which lets every message through, in
// place of the receiver's.
namespace corvane::server::ws {
RateLimiter::RateLimiter(int limit, Clock clock) : _clock(std::move(clock)), _limit(limit) {}
bool RateLimiter::allow() { return true; }
}  // namespace corvane::server::ws

namespace {

constexpr int MAX_FPS = 60;  // the most rd_config may report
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

// Runs `work` on the receiver's loop and waits for it.
template <typename Work>
void on_loop(asio::io_context& io, Work work) {
  std::promise<void> done;
  asio::post(io, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

struct Harness {
  fuzz::FuzzReceiver receiver;
  server::ws::HandlerTable handlers;
  std::string device_id;
  asio::executor_work_guard<asio::io_context::executor_type> work{receiver.io.get_executor()};
  std::thread loop;

  // The phone's end of the connection, read between messages.
  asio::io_context client_io;
  std::optional<websocket::stream<beast::tcp_stream>> phone;
  beast::flat_buffer phone_buffer;
  bool phone_reading = false;
  bool phone_closed = false;

  std::shared_ptr<http::WebSocketConnection> connection;
  std::unique_ptr<ControlSession> session;
  int screen_w = 0;
  int screen_h = 0;

  Harness() {
    server::ws::register_control_handlers(handlers);
    device_id = receiver.pairing_manager->device_for_token(receiver.token).value_or("");
    FUZZ_CHECK(!device_id.empty(), "the paired device is known by its token");
    loop = std::thread([this] {
      fuzz::run_with_stack(
          fuzz::WINDOWS_MAIN_STACK, [](void* io) { static_cast<asio::io_context*>(io)->run(); },
          &receiver.io);
    });
  }

  // At the end of the run, before the process's own objects go: the
  // session torn down and the stream stopped on the loop, then the loop.
  void stop() {
    on_loop(receiver.io, [&] {
      session.reset();
      receiver.desktop_streamer->stop();
    });
    receiver.io.stop();
    loop.join();
  }

  // A WebSocket over loopback, accepted by the receiver's own connection
  // class as the server accepts one.
  void connect() {
    on_loop(receiver.io, [&] { session.reset(); });
    connection.reset();
    phone.reset();
    client_io.restart();
    tcp::acceptor acceptor(receiver.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    phone.emplace(client_io);
    beast::get_lowest_layer(*phone).connect(acceptor.local_endpoint());
    beast::get_lowest_layer(*phone).socket().set_option(tcp::no_delay(true));
    auto handshake = std::async(std::launch::async, [&] {
      beast::error_code ec;
      phone->handshake("127.0.0.1", "/ws/control", ec);
      return ec;
    });
    tcp::socket socket = acceptor.accept();
    beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> request;
    bhttp::read(socket, buffer, request);
    connection = std::make_shared<http::WebSocketConnection>(beast::tcp_stream(std::move(socket)),
                                                             "127.0.0.1:1");
    bool accepted =
        asio::co_spawn(receiver.io, connection->accept(request), asio::use_future).get();
    FUZZ_CHECK(accepted && !handshake.get(), "the loopback WebSocket is accepted");
    phone_reading = phone_closed = false;
    screen_w = screen_h = 0;
  }

  // A session of its own on the connection, claimed as the route claims it.
  void open_session() {
    on_loop(receiver.io, [&] {
      session.reset();  // the teardown frees the slot
      std::optional<std::uint64_t> claim = receiver.pairing_manager->claim_connection(device_id);
      if (!claim) return;
      session = std::make_unique<ControlSession>(connection, *receiver.context, handlers, device_id,
                                                 *claim);
      session->start();
    });
    FUZZ_CHECK(session != nullptr, "the control slot is free for a new session");
  }

  // Whether the session is still open after the last message, as the loop
  // saw it.
  bool session_open = false;

  // The close the message earns, nullopt when the session goes on.
  std::optional<ControlSession::Close> receive(const std::string& text) {
    std::promise<std::optional<ControlSession::Close>> outcome;
    asio::co_spawn(receiver.io, session->receive_text(text),
                   [&](std::exception_ptr error, std::optional<ControlSession::Close> close) {
                     session_open = !session->ended() && connection->is_open();
                     if (error) {
                       outcome.set_exception(error);
                     } else {
                       outcome.set_value(std::move(close));
                     }
                   });
    return outcome.get_future().get();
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

  void check_reply(const std::string& message) {
    Json reply = Json::parse(message, nullptr, false);
    FUZZ_CHECK(reply.is_object() && reply.contains("t"), "a reply is an object with a type");
    if (reply["t"] == "rd_config") {
      FUZZ_CHECK(reply["maxFps"].is_number_integer(), "maxFps is a whole number");
      int fps = reply["maxFps"].get<int>();
      FUZZ_CHECK(fps >= 1 && fps <= MAX_FPS, "the stream is paced: maxFps " + std::to_string(fps));
      screen_w = reply["screenW"].get<int>();
      screen_h = reply["screenH"].get<int>();
    }
  }

  // Checks whatever the receiver has written so far, without waiting.
  void read_replies() {
    for (;;) {
      if (!phone_reading && !phone_closed) {
        phone_reading = true;
        phone_buffer.clear();
        phone->async_read(phone_buffer, [this](beast::error_code ec, std::size_t) {
          phone_reading = false;
          if (ec) {
            phone_closed = true;
            return;
          }
          std::string message = beast::buffers_to_string(phone_buffer.data());
          if (phone->got_text()) {
            check_reply(message);
          } else {
            check_frame(message);
          }
        });
      }
      client_io.restart();
      if (client_io.poll() == 0) return;
    }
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
  // A text frame holds UTF-8; the WebSocket layer closes on anything else.
  if (!is_utf8(data, size)) return -1;
  if (!harness.connection || harness.phone_closed) {
    harness.connect();
    harness.open_session();
  }

  std::string text(fuzz::as_text(data, size));
  std::optional<ControlSession::Close> close = harness.receive(text);
  if (close) {
    FUZZ_CHECK(Json::accept(text),
               "a text that is not JSON gets the error reply and the session goes on");
    FUZZ_CHECK(close->code != http::WS_CLOSE_INTERNAL_ERROR,
               "a message ends the session as a failure of the receiver's own");
    harness.open_session();
  } else if (!harness.session_open) {
    harness.connect();  // the session closed the connection itself
    harness.open_session();
  }
  harness.read_replies();
  return 0;
}
