// The headless console keeps a usable pairing code on show: the pairing
// link and its QR code after the banner, and a fresh code (never logged)
// whenever the pending one is used, burnt or replaced.
#include <gmock/gmock.h>

#include <regex>
#include <thread>

#include "receiver/lan_address.hpp"
#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class ConsolePairing : public ReceiverTest {
 protected:
  // Waits until standard output holds `count` codes; returns the last.
  std::string code_on_console(std::size_t count) {
    static const std::regex code_line("(?:Pairing code|New pairing code): ([0-9]{6})");
    for (int i = 0; i < 100; ++i) {
      std::string out = receiver.stdout_text();
      std::vector<std::string> codes;
      for (std::sregex_iterator it(out.begin(), out.end(), code_line), end; it != end; ++it) {
        codes.push_back((*it)[1]);
      }
      if (codes.size() >= count) return codes[count - 1];
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "fewer than " << count << " codes in\n" << receiver.stdout_text();
    return {};
  }

  int confirm(const std::string& code) {
    return client.post_json("/api/pair/confirm", Json{{"code", code}}).status;
  }
};

TEST_F(ConsolePairing, ShowsTheLinkAsAQrCodeAfterTheBanner) {
  std::string code = code_on_console(1);
  // The receivers of these tests listen on 127.0.0.1 only: that is the
  // address they can be reached at.
  std::string link = "http://127.0.0.1:" + std::to_string(port()) + "/?code=" + code;
  for (int i = 0; i < 100 && receiver.stdout_text().find(link) == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  std::string out = receiver.stdout_text();
  EXPECT_THAT(out, HasSubstr("Scan to pair, or open " + link + "\n"));
  EXPECT_THAT(out, HasSubstr("\x1b[30;107m"));  // dark on light
  EXPECT_THAT(out, HasSubstr("\xE2\x96\x80"));  // half blocks
}

TEST_F(ConsolePairing, AFreshCodeAppearsWhenTheLastOneIsUsedBurntOrReplaced) {
  std::string first = code_on_console(1);
  ASSERT_EQ(confirm(first), 200);
  std::string second = code_on_console(2);  // used
  EXPECT_NE(second, first);

  std::string wrong = second == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(confirm(wrong), 401);
  std::string third = code_on_console(3);  // burnt
  EXPECT_NE(third, second);

  std::string fourth = client.get("/api/pair").json()["code"];
  EXPECT_EQ(code_on_console(4), fourth);  // replaced
  EXPECT_EQ(confirm(fourth), 200);
  code_on_console(5);

  std::string err = receiver.stderr_text();
  for (const std::string& code : {first, second, third, fourth}) {
    EXPECT_EQ(err.find(code), std::string::npos) << code << " in the log\n" << err;
  }
}

// Burnt codes are replaced at once, but the failure budget bounds the
// guessing across them: once spent, the code on the console fails too.
TEST_F(ConsolePairing, FreshCodesAfterBurntOnesStopAtTheFailureBudget) {
  std::size_t shown = 1;
  for (int i = 0; i < 10; ++i) {
    std::string code = code_on_console(shown);
    // The tenth failure starts the pause and is answered as one.
    ASSERT_EQ(confirm(code == "000000" ? "111111" : "000000"), i == 9 ? 429 : 401);
    if (i % 5 == 4) ++shown;
  }
  std::string code = code_on_console(shown);
  EXPECT_EQ(confirm(code), 429);
  ASSERT_TRUE(receiver.wait_for_log("Pairing paused for 127.0.0.1 until"))
      << receiver.stderr_text();
  for (int i = 0; i < 100 && receiver.stdout_text().find("is paused until") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_THAT(receiver.stdout_text(), HasSubstr("  Pairing from 127.0.0.1 is paused until "));
}

}  // namespace
}  // namespace corvane::testing
