// Start-up of the real binary: banner, settings errors, the --headless
// rule, and the failures that must end the process cleanly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "receiver/lan_address.hpp"
#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Exit statuses from 128 up mean the process died from a signal.
void expect_clean_failure(std::optional<int> status) {
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128) << "killed by a signal";
}

TEST(Startup, PrintsTheFiveLineBannerWithAPendingCode) {
  // Listening on every interface: the LAN address is the one to show.
  ReceiverProcess receiver({.env = {{"CORVANE_HOST", "0.0.0.0"}}});
  std::smatch m;
  std::string out = receiver.stdout_text();
  std::regex banner("\n  Corvane v0\\.2\\.46\n  Listening on http://" +
                    std::regex_replace(lan::get_lan_ip(), std::regex("\\."), "\\.") + ":" +
                    std::to_string(receiver.port()) + "/\n  Pairing code: ([0-9]{6})\n\n");
  ASSERT_TRUE(std::regex_search(out, m, banner, std::regex_constants::match_continuous)) << out;

  // The code on the console is the one that is pending.
  HttpClient client(receiver.port());
  auto confirm = client.post_json("/api/pair/confirm", Json{{"code", m[1].str()}});
  EXPECT_EQ(confirm.status, 200) << confirm.body;
}

// Listening on one address only: the banner and the pairing link show that
// address, and say that phones on the network cannot reach it.
TEST(Startup, BannerShowsTheBoundAddressWhenPhonesCannotReachTheLanOne) {
  ReceiverProcess receiver;  // CORVANE_HOST=127.0.0.1
  const std::string url = "http://127.0.0.1:" + std::to_string(receiver.port()) + "/";
  std::string out = receiver.stdout_text();
  std::regex banner(
      "\n  Corvane v0\\.2\\.46\n  Listening on " +
      std::regex_replace(url, std::regex("\\."), "\\.") +
      "\n  Phones on the network cannot reach this address \\(CORVANE_HOST=127\\.0\\.0\\.1\\);"
      "\n  unset CORVANE_HOST to listen on every interface\\."
      "\n  Pairing code: ([0-9]{6})\n\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, banner, std::regex_constants::match_continuous)) << out;
  EXPECT_NE(out.find("open " + url + "?code=" + m[1].str()), std::string::npos) << out;
  if (lan::get_lan_ip() != "127.0.0.1") {
    EXPECT_EQ(out.find(lan::get_lan_ip()), std::string::npos) << out;
  }
  HttpClient client(receiver.port());
  auto pair = client.get("/api/pair").json();
  EXPECT_EQ(pair["ws_url"], "ws://127.0.0.1:" + std::to_string(receiver.port()) +
                                "/ws/control?code=" + pair["code"].get<std::string>());
}

class BadPort : public ::testing::TestWithParam<const char*> {};

TEST_P(BadPort, ExitsAtOnceWithTheErrorOnStderr) {
  ReceiverProcess receiver({.env = {{"CORVANE_PORT", GetParam()}}}, false);
  expect_clean_failure(receiver.wait_exit(5s));
  EXPECT_NE(receiver.stderr_text().find("CORVANE_PORT"), std::string::npos)
      << receiver.stderr_text();
  EXPECT_EQ(receiver.stdout_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, BadPort, ::testing::Values("87.65", "0x1F", "", "12ab"));

TEST(Startup, AcceptsASignedPortWithBlanks) {
  int port = free_port();
  ReceiverProcess receiver({.env = {{"CORVANE_PORT", " +" + std::to_string(port) + "\t"}}});
  EXPECT_EQ(receiver.port(), port);
  EXPECT_NE(receiver.stdout_text().find(":" + std::to_string(port) + "/\n"), std::string::npos)
      << receiver.stdout_text();
  EXPECT_EQ(HttpClient(port).get("/api/status").status, 200);
}

// Without --headless it is tray mode, which needs a shell: without a
// platform there is none, and it ends at once saying so.
class TrayModeArgs : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TrayModeArgs, EndAtOnceWithoutAShell) {
  ReceiverProcess receiver({.args = GetParam(), .env = {{"CORVANE_PLATFORM", std::nullopt}}},
                           false);
  expect_clean_failure(receiver.wait_exit(5s));
  EXPECT_NE(receiver.stderr_text().find("--headless"), std::string::npos) << receiver.stderr_text();
  EXPECT_EQ(receiver.stdout_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Args, TrayModeArgs,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--background"}));

// A mistyped argument ends the run before it acts, with status 2 and the
// argument named on standard error.
class UnknownArgs : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnknownArgs, EndWithStatusTwoNamingTheArgument) {
  ReceiverProcess receiver({.args = GetParam()}, false);
  EXPECT_EQ(receiver.wait_exit(5s), 2);
  const std::string err = receiver.stderr_text();
  EXPECT_NE(err.find(GetParam().back()), std::string::npos) << err;
  EXPECT_NE(err.find("Run with --help for the arguments."), std::string::npos) << err;
  EXPECT_EQ(receiver.stdout_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Args, UnknownArgs,
                         ::testing::Values(std::vector<std::string>{"--HEADLESS"},
                                           std::vector<std::string>{"--headless", "stray"},
                                           std::vector<std::string>{"--wait-pid", "12x"}));

TEST(Startup, HelpListsTheArgumentsAndEnds) {
  ReceiverProcess receiver({.args = {"--help"}}, false);
  EXPECT_EQ(receiver.wait_exit(5s), 0);
  const std::string out = receiver.stdout_text();
  for (const char* word : {"--headless", "--after-install", "--allow-firewall", "--wait-pid"}) {
    EXPECT_NE(out.find(word), std::string::npos) << out;
  }
  EXPECT_EQ(receiver.stderr_text(), "");
}

TEST(Startup, PortInUseEndsWithAClearError) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string port = std::to_string(ntohs(addr.sin_port));

  ReceiverProcess receiver({.env = {{"CORVANE_PORT", port}}}, false);
  auto status = receiver.wait_exit(5s);
  ::close(fd);
  expect_clean_failure(status);
  std::string err = receiver.stderr_text();
  EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << err;
  EXPECT_NE(err.find("in use"), std::string::npos) << err;
}

TEST(Startup, PortBeyondRangeEndsCleanly) {
  ReceiverProcess receiver({.env = {{"CORVANE_PORT", "70000"}}}, false);
  expect_clean_failure(receiver.wait_exit(5s));
  EXPECT_NE(receiver.stderr_text().find("70000"), std::string::npos) << receiver.stderr_text();
}

TEST(Startup, DataDirThatCannotBeCreatedEndsWithTheError) {
  TempDir temp;
  std::ofstream(temp.path() / "file") << "in the way";
  std::string blocked = (temp.path() / "file" / "child").string();
  ReceiverProcess receiver({.env = {{"LOCALAPPDATA", blocked}}}, false);
  expect_clean_failure(receiver.wait_exit(5s));
  EXPECT_NE(receiver.stderr_text().find(blocked), std::string::npos) << receiver.stderr_text();
  EXPECT_EQ(receiver.stdout_text(), "");
}

}  // namespace
}  // namespace corvane::testing
