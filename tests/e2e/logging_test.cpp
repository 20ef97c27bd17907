// What the receiver writes to standard error: the line format, the access
// log without query strings, and no secret or forged line ever.
#include <regex>
#include <sstream>

#include "tests/support/e2e.hpp"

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
  ASSERT_EQ(client.post_json("/api/pair/confirm", Json{{"code", code}, {"device_name", name}}).status,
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

}  // namespace
}  // namespace corvane::testing
