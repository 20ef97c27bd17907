// What the receiver writes to standard error: the line format, the access
// log without query strings, and no secret or forged line ever.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

class Logging : public ReceiverTest {
 protected:
  // Waits until the access log has the line of the latest request to `path`.
  void wait_logged(const std::string& path) {
    ASSERT_TRUE(receiver.wait_for_log(path + " HTTP/1.1\"")) << receiver.stderr_text();
  }
};

TEST_F(Logging, LinesHaveTheDocumentedFormat) {
  std::regex line(
      "(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3}  INFO      "
      "receiver\\.pairing\\.manager  New pairing code generated");
  EXPECT_TRUE(std::regex_search(receiver.stderr_text(), line)) << receiver.stderr_text();
}

TEST_F(Logging, AccessLogShowsThePathWithoutTheQuery) {
  client.get("/api/pair/validate?token=SECRET");
  wait_logged("/api/pair/validate");
  EXPECT_EQ(receiver.stderr_text().find("SECRET"), std::string::npos) << receiver.stderr_text();
}

TEST_F(Logging, PairingFlowLogsNeitherCodeNorToken) {
  std::string out = receiver.stdout_text();
  std::string banner_code = out.substr(out.find("Pairing code: ") + 14, 6);
  std::string code = client.get("/api/pair").json()["code"];
  std::string token =
      client.post_json("/api/pair/confirm", Json{{"code", code}, {"device_name", "Phone"}})
          .json()["token"];
  ASSERT_EQ(client.get("/api/pair/validate?token=" + token).json()["valid"], true);
  ASSERT_EQ(client.get("/api/devices", bearer(token)).status, 200);
  wait_logged("/api/devices");

  std::string err = receiver.stderr_text();
  EXPECT_NE(err.find("Pairing successful: 'Phone'"), std::string::npos) << err;
  for (const std::string& secret : {banner_code, code, token}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in\n" << err;
  }
}

TEST_F(Logging, DeviceNameCannotForgeALine) {
  std::string code = client.get("/api/pair").json()["code"];
  std::string name = "Phone\n2024-01-01 00:00:00,000  INFO      forged  \x1b[31mred";
  ASSERT_EQ(
      client.post_json("/api/pair/confirm", Json{{"code", code}, {"device_name", name}}).status,
      200);
  ASSERT_TRUE(receiver.wait_for_log("Pairing successful")) << receiver.stderr_text();

  std::string err = receiver.stderr_text();
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("forged") != std::string::npos) {
      EXPECT_NE(line.find("Pairing successful"), std::string::npos) << "forged line: " << line;
    }
    EXPECT_NE(line.rfind("2024-01-01", 0), 0u) << line;
  }
  EXPECT_NE(err.find("'Phone\\n2024-01-01"), std::string::npos) << err;
}

// One LAN client refusing itself thousands of times, with long targets,
// leaves a few lines and a bounded prefix of each target, not megabytes.
TEST_F(Logging, OneClientCannotFloodTheLogWithRefusals) {
  const std::size_t before = receiver.stderr_text().size();
  const std::string long_target = "/" + std::string(12000, 'x');
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(client.get("/api/devices").status, 401);
    ASSERT_EQ(client.get(long_target).status, 404);
  }
  WsClient ws;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(ws.connect(port(), "/ws/control?token=wrong"));
  ASSERT_EQ(client.get("/api/status").status, 200);
  wait_logged("/api/status");
  const std::string log = receiver.stderr_text().substr(before);
  EXPECT_LT(log.size(), 8000u) << log.substr(0, 4000);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 400u) << line;
  EXPECT_NE(log.find("/" + std::string(199, 'x') + "...[11801 more bytes]"), std::string::npos);
}

// A pipe for standard error that is full before the receiver starts and
// that nobody reads: every write to it would block for good.
struct FullPipe {
  int fds[2] = {-1, -1};
  FullPipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    int flags = ::fcntl(fds[1], F_GETFL);
    ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const char chunk[512] = {};
    while (::write(fds[1], chunk, sizeof chunk) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, flags);  // the receiver gets a blocking descriptor
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

// A receiver whose standard error is a full pipe nobody reads, listening.
class UnreadStderr : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessOptions options;
    options.stderr_fd = pipe_.fds[1];
    receiver_ = std::make_unique<ReceiverProcess>(options, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!corvane::testing::port_accepts(receiver_->port())) {
      ASSERT_TRUE(receiver_->running());
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the receiver never listened";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  FullPipe pipe_;
  std::unique_ptr<ReceiverProcess> receiver_;
};

TEST_F(UnreadStderr, DoesNotStallRequestsOrTheControlSession) {
  ReceiverProcess& receiver = *receiver_;
  HttpClient client(receiver.port());
  // Far more access-log lines than the pipe and the log queue hold.
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(client.get("/api/status").status, 200) << "request " << i;
  }
  std::string token = pair_device(client);
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + token));
  for (int i = 0; i < 20; ++i) {
    ws.send_json(Json{{"t", "ping"}, {"ts", i}});
    auto reply = ws.read_json(std::chrono::seconds(2));
    ASSERT_TRUE(reply) << "ping " << i;
    EXPECT_EQ((*reply)["ts"], i);
  }
}

// An update waits for the old process and the uninstaller stops it: a
// receiver whose standard error nobody reads must still end on SIGTERM.
TEST_F(UnreadStderr, DoesNotKeepTheProcessFromEnding) {
  ReceiverProcess& receiver = *receiver_;
  HttpClient client(receiver.port());
  for (int i = 0; i < 200; ++i) ASSERT_EQ(client.get("/api/status").status, 200);
  receiver.send_signal(SIGTERM);
  auto status = receiver.wait_exit(std::chrono::seconds(15));
  if (!status) receiver.kill();
  EXPECT_EQ(status, std::optional<int>(0));
}

}  // namespace
}  // namespace corvane::testing
