#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "receiver/log.hpp"

namespace logging = corvane::log;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs in a freshly started copy of this test binary, so logging is surely
// not set up yet, whatever other tests in this process did.
TEST(LogDeathTest, BeforeSetupOnlyWarningsAndAboveReachStderrAsBareMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto logger = logging::get("receiver.early");
        logger->debug("debug line");
        logger->info("info line");
        logger->warn("warn {}", 1);
        logger->error("error {}", 2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::Eq("warn 1\nerror 2\n"));
}

// Each test sets up logging with its own stream and hands standard error
// back afterwards, so that no logger keeps a stream that has gone.
class Logging : public testing::Test {
 protected:
  void TearDown() override { logging::setup_logging(); }
  void set_up() { logging::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(_out)); }
  std::vector<std::string> lines() const { return lines_of(_out.str()); }

  std::ostringstream _out;
};

const std::regex LINE_RE(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}  ([A-Z ]{8})  (receiver\.[a-z]+)  (.*)$)");

TEST_F(Logging, LinesHaveTimestampPaddedLevelNameAndMessage) {
  set_up();
  auto logger = logging::get("receiver.x");
  logger->info("hello");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines()[0],
      std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}  INFO      receiver\.x  hello$)")))
      << lines()[0];
}

TEST_F(Logging, InfoAndAboveAreShownWithLevelPaddedToEight) {
  set_up();
  auto logger = logging::get("receiver.levels");
  logger->debug("d");
  logger->info("i");
  logger->warn("w");
  logger->error("e");
  std::vector<std::string> levels;
  for (const auto& line : lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, LINE_RE)) << line;
    levels.push_back(m[1].str() + "|" + m[3].str());
  }
  EXPECT_THAT(levels, testing::ElementsAre("INFO    |i", "WARNING |w", "ERROR   |e"));
}

TEST_F(Logging, LoggersCreatedBeforeAndAfterSetupBothSwitch) {
  auto before = logging::get("receiver.before");
  testing::internal::CaptureStderr();
  set_up();
  auto after = logging::get("receiver.after");
  before->info("one");
  after->info("two");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> seen;
  for (const auto& line : lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, LINE_RE)) << line;
    seen.push_back(m[2].str() + " " + m[3].str());
  }
  EXPECT_THAT(seen, testing::ElementsAre("receiver.before one", "receiver.after two"));
  EXPECT_EQ(logging::get("receiver.before"), before);
}

TEST_F(Logging, SafeValueCannotForgeALine) {
  set_up();
  std::string forged = "phone\n2024-01-01 00:00:00,000  INFO      receiver.x  paired\r";
  logging::get("receiver.x")->info("device {}", logging::safe(forged));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find(R"(phone\n2024-01-01)"), std::string::npos) << lines()[0];
}

struct SafeCase {
  std::string input;
  std::string expected;
  // Hex for every byte outside printable ASCII, so a case name stays one line.
  friend void PrintTo(const SafeCase& c, std::ostream* os) {
    *os << '"';
    for (unsigned char ch : c.input) {
      if (ch >= 0x20 && ch < 0x7f) {
        *os << ch;
      } else {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", ch);
        *os << buf;
      }
    }
    *os << '"';
  }
};

class LogSafe : public testing::TestWithParam<SafeCase> {};

TEST_P(LogSafe, EscapesControlCharactersAndBackslash) {
  EXPECT_EQ(logging::safe(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogSafe,
    testing::Values(SafeCase{"Pixel 7", "Pixel 7"}, SafeCase{"a\nb", R"(a\nb)"},
                    SafeCase{"a\rb", R"(a\rb)"}, SafeCase{"a\tb", R"(a\tb)"},
                    SafeCase{"\x1b[31mred", R"(\x1b[31mred)"}, SafeCase{"a\\nb", R"(a\\nb)"},
                    SafeCase{std::string("a\0b", 3), R"(a\x00b)"}, SafeCase{"\x7f", R"(\x7f)"},
                    SafeCase{"Zoë’s phone", "Zoë’s phone"}, SafeCase{"", ""}));

}  // namespace
