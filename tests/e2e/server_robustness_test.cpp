// The HTTP server under malformed, oversized and pipelined requests, and its
// replies for unknown paths and methods.
#include <set>

#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

class Server : public ReceiverTest {
 protected:
  std::string request_head(const std::string& line, const std::string& extra = "") {
    return line + "\r\nHost: " + host_header() + "\r\n" + extra;
  }
};

TEST_F(Server, MalformedRequestGets400AndTheServerGoesOn) {
  std::string reply = client.raw_exchange("GARBAGE\r\n\r\n");
  EXPECT_EQ(raw_status(reply), 400) << reply;
  EXPECT_TRUE(receiver.running());
  EXPECT_EQ(HttpClient(port()).get("/api/status").status, 200);
}

// 64 KiB of JSON is accepted (and refused by the route for its content);
// one byte more is refused as too large before the route runs.
TEST_F(Server, JsonBodyLimitIs64KiB) {
  constexpr std::size_t LIMIT = 64 * 1024;
  for (std::size_t size : {LIMIT, LIMIT + 1}) {
    std::string prefix = R"({"code":"x","device_name":")";
    std::string body = prefix + std::string(size - prefix.size() - 2, 'a') + "\"}";
    ASSERT_EQ(body.size(), size);
    std::string reply = client.raw_exchange(
        request_head("POST /api/pair/confirm HTTP/1.1",
                     "Content-Type: application/json\r\nContent-Length: " + std::to_string(size) +
                         "\r\nConnection: close\r\n\r\n") +
        body);
    EXPECT_EQ(raw_status(reply), size == LIMIT ? 401 : 413) << size << "\n" << reply;
  }
}

TEST_F(Server, OversizedHeaderSectionIsRefused) {
  std::string reply = client.raw_exchange(request_head(
      "GET /api/status HTTP/1.1", "X-Filler: " + std::string(32 * 1024, 'a') + "\r\n\r\n"));
  EXPECT_EQ(raw_status(reply), 431) << reply.substr(0, 200);
  EXPECT_EQ(HttpClient(port()).get("/api/status").status, 200);
}

TEST_F(Server, PipelinedRequestsOnOneConnection) {
  std::string get = request_head("GET /api/status HTTP/1.1", "\r\n");
  std::string last = request_head("GET /api/status HTTP/1.1", "Connection: close\r\n\r\n");
  std::string reply = client.raw_exchange(get + get + last);
  int answers = 0;
  for (auto at = reply.find("HTTP/1.1 200 OK"); at != std::string::npos;
       at = reply.find("HTTP/1.1 200 OK", at + 1)) {
    ++answers;
  }
  EXPECT_EQ(answers, 3) << reply;
}

TEST_F(Server, KeepAliveClientReusesItsConnection) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(client.get("/api/status").status, 200);
  ASSERT_TRUE(receiver.wait_for_log("\"GET /api/status HTTP/1.1\" 200"));
  // The access log names the client's address and port: one connection only.
  std::string err = receiver.stderr_text();
  std::set<std::string> peers;
  for (auto at = err.find("127.0.0.1:"); at != std::string::npos;
       at = err.find("127.0.0.1:", at + 1)) {
    auto end = err.find(' ', at);
    if (err.compare(end, 9, " - \"GET /") == 0) peers.insert(err.substr(at, end - at));
  }
  EXPECT_EQ(peers.size(), 1u) << err;
}

struct RefusalCase {
  const char* method;
  const char* path;
  int status;
  const char* detail;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.method << " " << c.path; }

class Refusals : public Server, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, CarryTheFrameworkBody) {
  auto reply = client.request(GetParam().method, GetParam().path);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.json(), (Json{{"detail", GetParam().detail}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(RefusalCase{"GET", "/api/nope", 404, "Not Found"},
                      RefusalCase{"GET", "/nope", 404, "Not Found"},
                      RefusalCase{"POST", "/api/status", 405, "Method Not Allowed"},
                      RefusalCase{"DELETE", "/api/pair/confirm", 405, "Method Not Allowed"}));

}  // namespace
}  // namespace corvane::testing
