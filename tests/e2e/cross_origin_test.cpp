// CORS policy and the guards that keep GET /api/pair to the PC's own user:
// no cross-origin reads, no foreign Origin, no rebound Host.
#include <boost/asio/ip/host_name.hpp>

#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

// Sends requests with chosen Origin and Host headers to a receiver and checks which ones are
// answered, refused or given CORS headers. Two tables drive the parameterised tests: one pairs a
// path and method with the expected preflight status, the other pairs a Host and Origin with the
// expected status of reading the pairing code. The rows' names become the test names.
struct PreflightCase {
  const char* name;
  const char* path;
  const char* method;
  int status;
};
// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct's raw bytes.
void PrintTo(const PreflightCase& c, std::ostream* os) { *os << c.name; }

class Preflight : public ReceiverTest, public ::testing::WithParamInterface<PreflightCase> {};

TEST_P(Preflight, FromAForeignOrigin) {
  // A browser asks this way before the real call: OPTIONS on the path, with the intended method in
  // a header.
  auto reply = client.request(
      "OPTIONS", GetParam().path,
      {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", GetParam().method}});
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
  if (GetParam().status == 200) {
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
  } else {
    EXPECT_FALSE(reply.has_header("access-control-allow-origin"));
  }
}

// The decision depends on path and method together: /api/pair accepts DELETE but refuses GET and
// PUT. Names must be unique and hold only characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Preflight,
    ::testing::Values(PreflightCase{"ResetPairing", "/api/pair", "DELETE", 200},
                      PreflightCase{"Confirm", "/api/pair/confirm", "POST", 400},
                      PreflightCase{"Status", "/api/status", "GET", 200},
                      PreflightCase{"Put", "/api/pair", "PUT", 400},
                      PreflightCase{"ReadPairingCode", "/api/pair", "GET", 400}),
    [](const auto& info) { return std::string(info.param.name); });

using CorsHeaders = ReceiverTest;

TEST_F(CorsHeaders, OrdinaryRepliesCarryThemButNotThePairingCode) {
  auto status = client.get("/api/status", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(status.header("access-control-allow-origin"), "*");

  // The Origin matches the Host, so the guard lets the request through and the headers checked are
  // those of a successful reply.
  auto pair = client.get("/api/pair", {{"Origin", "http://" + host_header()}});
  ASSERT_EQ(pair.status, 200) << pair.body;
  for (const auto& [name, value] : pair.headers) {
    // rfind with position 0 returns 0 only when the name starts with the prefix.
    EXPECT_NE(name.rfind("access-control-", 0), 0u) << name << ": " << value;
  }
}

struct GuardCase {
  const char* name;
  std::string host;    // ":port" is appended when it ends in ':'
  std::string origin;  // empty: no Origin header; "own": "http://" + Host
  int status;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class PairGuard : public ReceiverTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(PairGuard, DecidesWhoMayReadTheCode) {
  // "Pairing code: " is 14 characters long and the code is the 6 after it. It is taken before the
  // request, to compare with afterwards.
  std::string banner_code =
      receiver.stdout_text().substr(receiver.stdout_text().find("Pairing code: ") + 14, 6);
  std::string host = GetParam().host;
  if (!host.empty() && host.back() == ':') host += std::to_string(port());
  HeaderList headers = {{"Host", host}};
  if (GetParam().origin == "own") {
    headers.emplace_back("Origin", "http://" + host);
  } else if (!GetParam().origin.empty()) {
    // "null" goes out literally, as browsers send it for an opaque origin.
    headers.emplace_back("Origin", GetParam().origin);
  }

  auto reply = client.get("/api/pair", headers);
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
  if (GetParam().status == 403) {
    EXPECT_TRUE(reply.json()["detail"].is_string()) << reply.body;
    EXPECT_EQ(reply.body.find(banner_code), std::string::npos);
    // A refusal generates no code: the one shown on the console still works.
    EXPECT_EQ(client.post_json("/api/pair/confirm", Json{{"code", banner_code}}).status, 200);
  } else {
    EXPECT_EQ(reply.json()["code"].get<std::string>().size(), 6u);
  }
}

std::string machine_name() { return boost::asio::ip::host_name(); }

// ReboundHostOwnOrigin shows that an Origin agreeing with the Host is not enough: the Host must
// also name this machine. The machine's own name is accepted with a port, without one, and with
// ".local".
INSTANTIATE_TEST_SUITE_P(
    Cases, PairGuard,
    ::testing::Values(GuardCase{"ForeignOrigin", "127.0.0.1:", "http://evil.example", 403},
                      GuardCase{"OwnOrigin", "127.0.0.1:", "own", 200},
                      GuardCase{"NullOrigin", "127.0.0.1:", "null", 403},
                      GuardCase{"ReboundHost", "evil.example", "", 403},
                      GuardCase{"ReboundHostWithPort", "evil.example:", "", 403},
                      GuardCase{"ReboundHostOwnOrigin", "evil.example:", "own", 403},
                      GuardCase{"Localhost", "localhost:", "", 200},
                      GuardCase{"LoopbackV4", "127.0.0.1:", "", 200},
                      GuardCase{"LoopbackV6", "[::1]:", "", 200},
                      GuardCase{"HostName", machine_name() + ":", "", 200},
                      GuardCase{"HostNameLocal", machine_name() + ".local:", "", 200},
                      GuardCase{"HostNameNoPort", machine_name(), "", 200}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
