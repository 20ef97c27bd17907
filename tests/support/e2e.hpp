#pragma once
// Shared pieces of the end-to-end tests: a fixture with one running
// receiver and a client, pairing in one call, and raw-reply parsing.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::testing {

// The status code of a raw HTTP reply ("HTTP/1.1 404 Not Found..."), 0 when
// there is none.
inline int raw_status(const std::string& reply) {
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// The body of a raw HTTP reply: everything after the header section.
inline std::string raw_body(const std::string& reply) {
  auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Fetches a fresh code and exchanges it for a token; fails the test when
// either step is refused.
inline std::string pair_device(HttpClient& client, const std::string& device_name = "Phone") {
  auto pair = client.get("/api/pair");
  EXPECT_EQ(pair.status, 200) << pair.body;
  if (pair.status != 200) return {};
  auto confirm = client.post_json(
      "/api/pair/confirm", Json{{"code", pair.json()["code"]}, {"device_name", device_name}});
  EXPECT_EQ(confirm.status, 200) << confirm.body;
  if (confirm.status != 200) return {};
  return confirm.json()["token"].get<std::string>();
}

// One receiver started for each test, with a keep-alive client on it.
class ReceiverTest : public ::testing::Test {
 protected:
  int port() const { return receiver.port(); }
  std::string host_header() const { return "127.0.0.1:" + std::to_string(port()); }

  ReceiverProcess receiver;
  HttpClient client{receiver.port()};
};

}  // namespace corvane::testing
