// The WebSocket write queue against a peer that never reads, on a real
// server over loopback: what is queued stays at the limit, every send
// beyond it is refused at once, and every queued send is answered once the
// connection goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "receiver/server/http/application.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/server/http/websocket.hpp"

namespace asio = boost::asio;
using namespace corvane;
using namespace corvane::http;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t FRAME_BYTES = 64 * 1024;

struct Counts {
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> written{0};
  std::atomic<std::size_t> refused{0};
  std::size_t unanswered() const { return sent - written - refused; }
};

class WebSocketQueue : public ::testing::Test {
 protected:
  WebSocketQueue() : app("t", "1", CorsPolicy{{"GET"}}) {
    app.websocket("/flood", [this](WebSocketUpgrade& upgrade) -> asio::awaitable<void> {
      connection = co_await upgrade.accept();
      if (!connection) co_return;
      accepted = true;
      while (co_await connection->read_text()) {
      }
    });
    server.listen("127.0.0.1", 0);
    port = server.local_endpoints().at(0).port();
    thread = std::thread([this] { io.run(); });
  }
  ~WebSocketQueue() override {
    io.stop();
    thread.join();
    if (client >= 0) ::close(client);
  }

  // A client that completes the handshake and then reads nothing at all.
  void connect_silent_reader() {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string upgrade =
        "GET /flood HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(::send(client, upgrade.data(), upgrade.size(), 0),
              static_cast<ssize_t>(upgrade.size()));
    for (int i = 0; i < 200 && !accepted; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(accepted);
  }

  // `n` binary frames queued from the loop in one go; returns once queued,
  // with the number of sends then unanswered.
  std::size_t send_frames(std::size_t n) {
    std::atomic<bool> done{false};
    std::size_t unanswered = 0;
    asio::post(io, [this, n, &done, &unanswered] {
      for (std::size_t i = 0; i < n; ++i) {
        ++counts.sent;
        connection->send_binary(std::string(FRAME_BYTES, 'x'),
                                [this](bool ok) { ++(ok ? counts.written : counts.refused); });
      }
      unanswered = counts.unanswered();
      done = true;
    });
    while (!done) std::this_thread::sleep_for(1ms);
    return unanswered;
  }

  // Waits until the writer has been stuck on the full socket for a while.
  void wait_until_writes_stall() {
    std::size_t last = SIZE_MAX;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(50ms);
      if (counts.written == last) return;
      last = counts.written;
    }
    FAIL() << "the writes never stalled";
  }

  Application app;
  asio::io_context io;
  Server server{io, app};
  int port = 0;
  std::thread thread;
  int client = -1;
  std::atomic<bool> accepted{false};
  std::shared_ptr<WebSocketConnection> connection;
  Counts counts;
};

TEST_F(WebSocketQueue, APeerThatNeverReadsHoldsNoMoreThanTheLimit) {
  connect_silent_reader();
  // Queued at once: the first frame goes to the socket straight away, the
  // queue behind it takes the limit, the rest is refused.
  EXPECT_EQ(send_frames(WS_MAX_QUEUED_MESSAGES + 100), WS_MAX_QUEUED_MESSAGES + 1);
  EXPECT_EQ(counts.refused, 99u);

  // The socket fills and the writer stalls with one frame in flight; new
  // sends fill the queue up to the limit again, and no further.
  wait_until_writes_stall();
  const std::size_t written = counts.written;
  EXPECT_LT(written * FRAME_BYTES, 64u * 1024 * 1024) << "the peer read nothing";
  EXPECT_EQ(send_frames(1000), WS_MAX_QUEUED_MESSAGES + 1);
  EXPECT_EQ(counts.written, written);

  // Once the connection is gone, every send still queued is told it failed.
  connection->cut();
  for (int i = 0; i < 200 && counts.unanswered() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(counts.unanswered(), 0u);
}

}  // namespace
