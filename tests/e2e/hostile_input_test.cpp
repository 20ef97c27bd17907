// The receiver under input built to hurt it: JSON nested without bound or
// holding numbers beyond a double, bodies sent to protected routes without a
// token, clients waiting for "100 Continue", encoded slashes in the path.
// The receiver runs with a 1 MiB main-thread stack, the usual size on
// Windows, so anything that recursed once per nesting level would crash it.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "tests/support/e2e.hpp"
#include "tests/support/raw_socket.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

constexpr unsigned long SMALL_STACK = 1024 * 1024;

// `depth` arrays, one inside the other, around nothing.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

ProcessOptions small_stack() {
  ProcessOptions options;
  options.rlimits[RLIMIT_STACK] = SMALL_STACK;
  return options;
}

class HostileInput : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "receiver log:\n" << receiver.stderr_text();
  }

  HttpReply post_raw(const std::string& target, const std::string& body,
                     const std::string& token = "") {
    HeaderList headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return client.request("POST", target, headers, body);
  }

  std::unique_ptr<WsClient> open_session() {
    auto ws = std::make_unique<WsClient>();
    EXPECT_TRUE(ws->connect(receiver.port(), "/ws/control?token=" + pair_device(client)));
    return ws;
  }

  void expect_alive() {
    EXPECT_TRUE(receiver.running());
    EXPECT_EQ(HttpClient(receiver.port()).get("/api/status").status, 200);
  }

  ReceiverProcess receiver{small_stack()};
  HttpClient client{receiver.port()};
};

// A body that fails to parse: 422 with the framework's json_invalid problem.
void expect_json_invalid(const HttpReply& reply, const std::string& why) {
  ASSERT_EQ(reply.status, 422) << reply.body.substr(0, 300);
  const Json problem = reply.json().at("detail").at(0);
  EXPECT_EQ(problem.at("type"), "json_invalid");
  EXPECT_EQ(problem.at("ctx").at("error"), why);
}

TEST_F(HostileInput, DeeplyNestedBodyIsRefusedWith422) {
  // 20000 levels in 40 KB, under the body limit; no token needed.
  expect_json_invalid(post_raw("/api/pair/confirm", R"({"code":)" + nested_arrays(20000) + "}"),
                      "JSON nested too deeply");
  // The object and 63 arrays make 64 levels: parsed, then refused for its
  // type, and the reply shows the nested input only as an empty list.
  HttpReply at_limit = post_raw("/api/pair/confirm", R"({"code":)" + nested_arrays(63) + "}");
  ASSERT_EQ(at_limit.status, 422) << at_limit.body;
  EXPECT_EQ(at_limit.json().at("detail").at(0).at("type"), "string_type");
  EXPECT_EQ(at_limit.json().at("detail").at(0).at("input"), Json::array());
  // One more level is refused while parsing, at the bracket that opens it.
  HttpReply over = post_raw("/api/pair/confirm", R"({"code":)" + nested_arrays(64) + "}");
  expect_json_invalid(over, "JSON nested too deeply");
  EXPECT_EQ(over.json().at("detail").at(0).at("loc"), Json::array({"body", 8 + 63}));
  expect_alive();
}

TEST_F(HostileInput, NumbersBeyondADoubleAreRefusedWith422) {
  for (const char* number : {"1e309", "-1e309", "1e400", "123e99999"}) {
    expect_json_invalid(post_raw("/api/pair/confirm", std::string(R"({"code":)") + number + "}"),
                        "Number out of range");
  }
  // A huge integer is still a number in range: refused only for its type.
  HttpReply big = post_raw("/api/pair/confirm", R"({"code":123456789012345678901234567890})");
  EXPECT_EQ(big.status, 422);
  EXPECT_EQ(big.json().at("detail").at(0).at("type"), "string_type");
  expect_alive();
}

TEST_F(HostileInput, FramesTooDeepOrOutOfRangeGetTheErrorReplyAndTheSessionGoesOn) {
  auto ws = open_session();
  const Json bad_payload = {{"t", "error"}, {"code", "bad_payload"}, {"msg", "Invalid JSON"}};
  for (const std::string& ts :
       {nested_arrays(100000), nested_arrays(64), std::string("1e309"), std::string("-1e400")}) {
    ws->send_text(R"({"t":"ping","ts":)" + ts + "}");
    EXPECT_EQ(ws->read_json(), bad_payload) << ts.substr(0, 20);
  }
  // Within the limit the value is echoed whole, as ever.
  ws->send_text(R"({"t":"ping","ts":)" + nested_arrays(63) + "}");
  EXPECT_EQ(ws->read_json(), Json::parse(R"({"t":"pong","ts":)" + nested_arrays(63) + "}"));
  // A list as `t` is named by its kind, not written out.
  ws->send_text(R"({"t":)" + nested_arrays(63) + "}");
  EXPECT_EQ(ws->read_json()->at("msg"), "Unrecognized message type: array");
  ws->send_json({{"t", "hello"}});
  EXPECT_EQ(ws->read_json()->at("t"), "hello");
  EXPECT_FALSE(receiver.stderr_text().find("WebSocket error") != std::string::npos);
  expect_alive();
}

// Every protected route checks the token before it looks at the body or the
// path: 401 whatever else is wrong with the request.
TEST_F(HostileInput, ProtectedRoutesRefuseAWrongTokenWhateverTheBody) {
  const struct {
    const char* method;
    const char* target;
  } routes[] = {
      {"POST", "/api/apps"},
      {"POST", "/api/apps/launch"},
      {"POST", "/api/monitors/settings"},
      {"POST", "/api/monitors/warp/abc"},
      {"POST", "/api/monitors/cycle"},
      {"DELETE", "/api/pair"},
      {"DELETE", "/api/devices/x"},
      {"DELETE", "/api/apps/x"},
      {"GET", "/api/devices"},
      {"GET", "/api/apps"},
      {"GET", "/api/monitors"},
      {"GET", "/api/upload/destinations"},
  };
  const std::string bodies[] = {
      "", "not json", "[1,2]", R"({"id":5,"name":[]})", R"({"x":1e309})", nested_arrays(20000)};
  for (const auto& route : routes) {
    for (const std::string& body : bodies) {
      HttpReply reply = client.request(
          route.method, route.target,
          {{"Authorization", "Bearer wrong"}, {"Content-Type", "application/json"}}, body);
      EXPECT_EQ(reply.status, 401)
          << route.method << " " << route.target << " " << body.substr(0, 20);
      EXPECT_EQ(reply.body, R"({"detail":"invalid_token"})");
    }
  }
  expect_alive();
}

// A client that asks before sending its body gets the interim answer on the
// routes that read the body whole, then the route's own answer.
TEST_F(HostileInput, ExpectContinueGetsTheInterimResponse) {
  const std::string token = pair_device(client);
  const struct {
    const char* target;
    const char* body;
    int status;
  } cases[] = {
      {"/api/pair/confirm", R"({"code":"nope"})", 401},
      {"/api/monitors/settings", R"({"edge_resistance":5})", 200},
  };
  for (const auto& c : cases) {
    RawSocket socket("127.0.0.1", receiver.port());
    socket.send("POST " + std::string(c.target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\n" +
                "Content-Length: " + std::to_string(std::string(c.body).size()) +
                "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n");
    std::string interim = socket.read_until("\r\n\r\n", std::chrono::seconds(3));
    EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << c.target << ": " << interim;
    socket.send(c.body);
    std::string reply = socket.read_all(std::chrono::seconds(3));
    EXPECT_EQ(raw_status(reply), c.status) << c.target << ": " << reply;
  }
}

// Routes match on the path's encoded segments, each decoded afterwards: an
// encoded slash stays inside its segment.
TEST_F(HostileInput, EncodedSlashStaysInsideItsSegment) {
  const std::string token = pair_device(client);
  const struct {
    const char* method;
    const char* target;
    int status;
    Json body;
  } cases[] = {
      {"DELETE", "/api/devices/a%2Fb", 404, {{"detail", "device_not_found"}}},
      {"DELETE", "/api/devices/a%2F", 404, {{"detail", "device_not_found"}}},
      {"GET", "/api%2Fdevices", 404, {{"detail", "Not Found"}}},
      {"POST", "/api/monitors/warp/1%2F0", 422, nullptr},
  };
  for (const auto& c : cases) {
    HttpReply reply = client.request(c.method, c.target, bearer(token));
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
    if (!c.body.is_null()) {
      EXPECT_EQ(reply.json(), c.body) << c.target;
    }
  }
  WsClient ws;
  EXPECT_FALSE(ws.connect(receiver.port(), "/ws%2Fcontrol?token=" + token));
  EXPECT_EQ(ws.refused_status(), 404);
  // Other escapes decode as before.
  EXPECT_EQ(client.get("/api/%64evices", bearer(token)).status, 200);
  EXPECT_EQ(client.get("/api/st%61tus").status, 200);
  EXPECT_TRUE(ws.connect(receiver.port(), "/ws/c%6Fntrol?token=" + token));
}

}  // namespace
}  // namespace corvane::testing
