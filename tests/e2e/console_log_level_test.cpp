// What the headless console shows of the log: on a terminal the requests
// only at DEBUG (so the pairing code stays in sight), redirected to a file
// they stay at INFO; CORVANE_LOG_LEVEL sets the level.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal for the receiver's standard error, read as it comes.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string text;

  Terminal() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    ::close(master);
    ::close(slave);
  }
  void drain() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  bool wait_for(const std::string& wanted, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      drain();
      if (text.find(wanted) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
};

void wait_port(ReceiverProcess& receiver) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!port_accepts(receiver.port())) {
    ASSERT_TRUE(receiver.running());
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the receiver never listened";
    std::this_thread::sleep_for(5ms);
  }
}

// What a page load asks for, more or less.
void load_page(int port) {
  HttpClient client(port);
  for (const char* path : {"/", "/css/app.css", "/js/main.js", "/api/status", "/api/macros"}) {
    client.get(path);
  }
}

TEST(ConsoleLogLevel, TerminalShowsRequestsOnlyAtDebug) {
  Terminal terminal;
  ProcessOptions options;
  options.stderr_fd = terminal.slave;
  ReceiverProcess receiver(options, false);
  wait_port(receiver);
  ASSERT_TRUE(terminal.wait_for("Server listening on")) << terminal.text;
  load_page(receiver.port());
  HttpClient(receiver.port()).get("/api/pair");  // its INFO line comes after the requests
  ASSERT_TRUE(terminal.wait_for("New pairing code generated")) << terminal.text;
  EXPECT_EQ(terminal.text.find("access_log"), std::string::npos) << terminal.text;
  EXPECT_NE(terminal.text.find("CORVANE_LOG_LEVEL=debug shows them"), std::string::npos);
}

TEST(ConsoleLogLevel, DebugOnATerminalShowsRequestsAsDebugLines) {
  Terminal terminal;
  ProcessOptions options;
  options.stderr_fd = terminal.slave;
  options.env["CORVANE_LOG_LEVEL"] = " Debug ";
  ReceiverProcess receiver(options, false);
  wait_port(receiver);
  load_page(receiver.port());
  EXPECT_TRUE(terminal.wait_for("DEBUG     receiver.server.http.access_log  127.0.0.1:"))
      << terminal.text;
  EXPECT_TRUE(terminal.wait_for("\"GET /api/status HTTP/1.1\" 200")) << terminal.text;
  EXPECT_EQ(terminal.text.find("shows them"), std::string::npos);
}

TEST(ConsoleLogLevel, RedirectedStandardErrorKeepsRequestsAtInfo) {
  ReceiverProcess receiver;
  load_page(receiver.port());
  EXPECT_TRUE(receiver.wait_for_log("INFO      receiver.server.http.access_log  127.0.0.1:"))
      << receiver.stderr_text();
}

TEST(ConsoleLogLevel, WarningLeavesOnlyWarningsAndAnUnknownLevelIsNamed) {
  {
    ProcessOptions options;
    options.env["CORVANE_LOG_LEVEL"] = "warning";
    ReceiverProcess receiver(options, false);
    wait_port(receiver);
    load_page(receiver.port());
    HttpClient(receiver.port()).post_json("/api/pair/confirm", Json{{"code", "12345"}});
    ASSERT_TRUE(receiver.wait_for_log("Code verification failed")) << receiver.stderr_text();
    EXPECT_EQ(receiver.stderr_text().find("INFO "), std::string::npos) << receiver.stderr_text();
  }
  ProcessOptions options;
  options.env["CORVANE_LOG_LEVEL"] = "loud";
  ReceiverProcess receiver(options);
  EXPECT_TRUE(receiver.wait_for_log(
      "CORVANE_LOG_LEVEL 'loud' is not one of debug, info, warning: using info"))
      << receiver.stderr_text();
}

}  // namespace
}  // namespace corvane::testing
