// Streaming routes on a real server over loopback: the pre-check before the
// body, the body handed on as it arrives, the per-read idle timeout, and
// the replies that go out before the body is over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "receiver/server/http/application.hpp"
#include "receiver/server/http/server.hpp"

namespace asio = boost::asio;
using namespace corvane;
using namespace corvane::http;
using namespace std::chrono_literals;

namespace {

// The test route's limit on each single read of the body. The tests' own pauses and deadlines are
// measured against it.
constexpr auto IDLE = 200ms;

// Written by the handler on the server's thread and read by the test's thread, hence the atomics.
struct Seen {
  std::atomic<int> handler_runs{0};
  std::atomic<bool> read_failed{false};
};

// Counts the body as it arrives and replies with the total once read_some gives 0, the end of the
// body. Reaching `answer_after` first gives a 413 with the rest left unread; SIZE_MAX turns that
// off. Both references are used across suspensions, so they must outlive the coroutine.
asio::awaitable<Response> count_body(BodyReader& body, Seen& seen, std::size_t answer_after) {
  ++seen.handler_runs;
  std::vector<char> buffer(100000);
  std::size_t total = 0;
  try {
    for (;;) {
      std::size_t n = co_await body.read_some(buffer);
      if (n == 0) break;
      total += n;
      if (total >= answer_after) co_return detail_response(413, "enough");
    }
  } catch (const BodyReadError&) {
    seen.read_failed = true;
    // The failure is only noted here; the server still has to see it.
    throw;
  }
  co_return json_response(Json{{"bytes", total}});
}

// One connection's blocking client side.
class Client {
 public:
  explicit Client(int port) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE();
  }
  ~Client() { ::close(_fd); }

  bool send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // A send may take only part of the bytes, so the loop goes on from `at`. MSG_NOSIGNAL makes
      // a closed peer an error return instead of a SIGPIPE that would end the test process.
      ssize_t n = ::send(_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything received until the server closes or `timeout` passes
  // without a byte, or until `until` has arrived.
  std::string receive(std::chrono::milliseconds timeout, const std::string& until = "") {
    std::string out;
    char chunk[65536];
    for (;;) {
      // Searched in all the text so far, so a marker split over two reads is still found.
      if (!until.empty() && out.find(until) != std::string::npos) break;
      pollfd p{_fd, POLLIN, 0};
      // The timeout starts anew for each wait, so it bounds silence and not the whole call.
      // Running out of it leaves `_closed` false.
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
      ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
      // An orderly close (0) and an error such as a reset (-1) both count as closed.
      if (n <= 0) {
        _closed = true;
        break;
      }
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

  bool closed() const { return _closed; }

 private:
  int _fd = -1;
  bool _closed = false;
};

// Builds the head only; the caller sends the body. Each header line in `extra` must bring its own
// CRLF, since the last one here ends the head.
std::string post(std::size_t length, const std::string& extra = "") {
  return "POST /stream HTTP/1.1\r\nHost: x\r\nX-Key: ok\r\nContent-Length: " +
         std::to_string(length) + "\r\n" + extra + "\r\n";
}

class StreamingRoute : public ::testing::Test {
 protected:
  StreamingRoute() : app("t", "1", CorsPolicy{{"GET", "POST"}}) {
    app.router().add("GET", "/ping", [](Request&) { return json_response(Json{{"pong", true}}); });
    app.router().add_streaming(
        "POST", "/stream",
        [](Request& request) -> std::optional<Response> {
          if (request.header("X-Key") == "ok") return std::nullopt;
          return detail_response(401, "invalid_token");
        },
        [this](Request& request, BodyReader& body) {
          std::size_t answer_after = std::stoul(request.query_param("answer_after").value_or("0"));
          // Without the query parameter the value is 0, which stands for no early answer.
          return count_body(body, seen, answer_after == 0 ? SIZE_MAX : answer_after);
        },
        RouteOptions{.body_idle_timeout = IDLE});
    // Port 0 lets the system pick a free port, so it can be read back only after listen.
    server.listen("127.0.0.1", 0);
    port = server.local_endpoints().at(0).port();
    thread = std::thread([this] { io.run(); });
  }
  ~StreamingRoute() override {
    // The loop must end and the thread be joined before any member it uses is destroyed.
    io.stop();
    thread.join();
  }

  Seen seen;
  Application app;
  asio::io_context io;
  // Declared after `io` and `app`, which it refers to, so it is destroyed before them.
  Server server{io, app};
  int port = 0;
  std::thread thread;
};

TEST_F(StreamingRoute, PreCheckRefusesBeforeTheBodyIsSent) {
  Client client(port);
  client.send("POST /stream HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
  std::string reply = client.receive(2000ms, "invalid_token\"}");
  EXPECT_EQ(reply.rfind("HTTP/1.1 401", 0), 0u) << reply;
  EXPECT_EQ(seen.handler_runs, 0);
}

TEST_F(StreamingRoute, BodyBeyondTheOrdinaryLimitStreamsAndKeepsTheConnection) {
  Client client(port);
  const std::size_t size = 3 * 1024 * 1024;
  ASSERT_TRUE(client.send(post(size) + std::string(size, 'b')));
  std::string reply = client.receive(5000ms, "}");
  EXPECT_NE(reply.find("{\"bytes\":3145728}"), std::string::npos) << reply;
  // A second request on the same socket works only if the first body was consumed to its last
  // byte.
  client.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(client.receive(2000ms, "}").find("{\"pong\":true}"), std::string::npos);
}

TEST_F(StreamingRoute, ClientThatKeepsSendingIsNeverCut) {
  Client client(port);
  ASSERT_TRUE(client.send(post(20)));
  // Four idle timeouts in all, but never one without a byte.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(IDLE / 5);
    ASSERT_TRUE(client.send("x"));
  }
  EXPECT_NE(client.receive(2000ms, "}").find("{\"bytes\":20}"), std::string::npos);
  EXPECT_FALSE(seen.read_failed);
}

TEST_F(StreamingRoute, SilentClientIsCutAfterTheIdleTimeout) {
  Client client(port);
  ASSERT_TRUE(client.send(post(1000) + "only a start"));
  auto start = std::chrono::steady_clock::now();
  // With no marker to wait for, this ends on the close or after 5 s of silence; closed() tells
  // which.
  client.receive(5000ms);
  EXPECT_TRUE(client.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The handler may record the failure just after the connection closed.
  for (int i = 0; i < 200 && !seen.read_failed; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(seen.read_failed);
}

TEST_F(StreamingRoute, ExpectContinueIsAnsweredOnceThePreCheckPasses) {
  Client client(port);
  ASSERT_TRUE(client.send(post(5, "Expect: 100-continue\r\n")));
  EXPECT_EQ(client.receive(2000ms, "\r\n\r\n").rfind("HTTP/1.1 100 Continue\r\n", 0), 0u);
  ASSERT_TRUE(client.send("12345"));
  EXPECT_NE(client.receive(2000ms, "}").find("{\"bytes\":5}"), std::string::npos);
}

// The route answers while the client is still sending: the client still
// gets to read the reply, and the connection closes after it.
TEST_F(StreamingRoute, EarlyReplyReachesAClientStillSending) {
  Client client(port);
  const std::size_t size = 8 * 1024 * 1024;
  std::thread sender([&] {
    // The 12 characters replaced are "POST /stream". The result of send is ignored because the
    // server may close before all 8 MiB are taken. A thread of its own keeps a blocked send from
    // holding up the read of the reply.
    client.send(post(size).replace(0, 12, "POST /stream?answer_after=1000") +
                std::string(size, 'z'));
  });
  std::string reply = client.receive(5000ms, "enough\"}");
  sender.join();
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
}

}  // namespace
