// The headless console's pairing output: fresh codes with their expiry and
// QR code on every end of the pending one, the pause notice, and the
// failed-confirmation budget that keeps fresh codes from feeding a guesser.
#include "receiver/pairing/console.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include <boost/asio/io_context.hpp>

#include "receiver/log.hpp"
#include "receiver/pairing/qr.hpp"

namespace fs = std::filesystem;
using namespace corvane::pairing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr double T0 = 1700000000.5;
const std::string BASE = "http://192.0.2.7:8765/";

std::string wrong(const std::string& code) { return code == "000000" ? "111111" : "000000"; }

class PairingConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-console-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* old = std::getenv("LOCALAPPDATA")) saved_env_ = old;
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    corvane::log::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
    manager_.emplace(root_, [this] { return now; });
  }
  void TearDown() override {
    console_.reset();
    manager_.reset();
    corvane::log::setup_logging();
    if (saved_env_) {
      setenv("LOCALAPPDATA", saved_env_->c_str(), 1);
    } else {
      unsetenv("LOCALAPPDATA");
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  PairingManager& manager() { return *manager_; }

  void attach() {
    console_ = PairingConsole::attach(
        io_, manager(), [] { return BASE; }, [this](const std::string& text) { out_ += text; },
        [this] { return now; });
    settle();
  }
  void settle() {
    io_.restart();
    io_.poll();
  }
  // What was printed since the last call.
  std::string printed() { return std::exchange(out_, std::string()); }
  std::string pending() { return manager().pending_code().value().code; }

  double now = T0;
  boost::asio::io_context io_;
  fs::path root_;
  std::optional<std::string> saved_env_;
  std::ostringstream log_;
  std::optional<PairingManager> manager_;
  std::shared_ptr<PairingConsole> console_;
  std::string out_;
};

TEST_F(PairingConsoleTest, FirstCodeGetsItsLinkExpiryAndQrCode) {
  std::string code = manager().generate_code().code;
  attach();
  std::string text = printed();
  EXPECT_THAT(text, HasSubstr("  The code expires at " + local_clock_time(T0 + 300) +
                              ". Scan to pair, or open " + BASE + "?code=" + code + "\n"));
  EXPECT_EQ(text, pairing_console_text(manager().pending_code().value(), BASE, true, std::nullopt));
  EXPECT_THAT(text, HasSubstr(qr_terminal_text(BASE + "?code=" + code)));
}

// Each way a code stops working leaves a fresh, pending code on the console.
TEST_F(PairingConsoleTest, AFreshCodeFollowsEveryEndOfThePendingOne) {
  manager().generate_code();
  attach();
  printed();
  struct Case {
    const char* reason;
    std::function<void()> end_it;
  };
  const std::vector<Case> cases = {
      {"the last one was used", [&] { manager().verify_code(pending()); }},
      {"the last one had too many wrong tries",
       [&] {
         std::string code = pending();
         for (int i = 0; i < MAX_ATTEMPTS; ++i) manager().verify_code(wrong(code));
       }},
      {"the last one expired",
       [&] {
         now += CODE_EXPIRY_S + 1;
         console_->check_expiry();
       }},
      {"a new code was requested", [&] { manager().generate_code(); }},
      {"pairing was reset", [&] { manager().reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string before = pending();
    c.end_it();
    settle();
    std::string code = pending();
    EXPECT_NE(code, before);
    std::string text = printed();
    EXPECT_THAT(text, HasSubstr("  New pairing code: " + code + " (" + c.reason + "; expires at " +
                                local_clock_time(now + CODE_EXPIRY_S) + ")\n"));
    EXPECT_THAT(text, HasSubstr("?code=" + code + "\n"));
    // Shown once, on the console only.
    EXPECT_EQ(text.find("New pairing code", text.find("New pairing code") + 1), std::string::npos);
    EXPECT_THAT(log_.str(), Not(HasSubstr(code)));
  }
}

TEST_F(PairingConsoleTest, ExpiryTimerWaitsForTheCodeToRunOut) {
  manager().generate_code();
  attach();
  printed();
  std::string code = pending();
  now += CODE_EXPIRY_S;  // still valid at its expiry instant
  console_->check_expiry();
  settle();
  EXPECT_EQ(pending(), code);
  EXPECT_EQ(printed(), "");
}

// A burnt code is replaced at once, so without the budget every five
// guesses would bring five more. With it, after MAX_FAILED_CONFIRMATIONS
// failures across codes and clients nothing more is evaluated, not even the
// right code, until the window has passed; the console says so once.
TEST_F(PairingConsoleTest, FreshCodesDoNotFeedAGuesserBeyondTheBudget) {
  manager().generate_code();
  attach();
  printed();
  int evaluated = 0;
  for (int guess = 0; guess < 3 * MAX_FAILED_CONFIRMATIONS; ++guess) {
    // Each guess from a new address, as a guesser with many would.
    std::string client = "10.0.0." + std::to_string(guess);
    std::string before = log_.str();
    manager().verify_code(wrong(pending()), "x", client);
    if (log_.str().find("wrong code", before.size()) != std::string::npos) ++evaluated;
    settle();
  }
  EXPECT_EQ(evaluated, MAX_FAILED_CONFIRMATIONS);
  std::string text = printed();
  EXPECT_THAT(text, HasSubstr("too many wrong tries"));
  const std::string until = local_clock_time(T0 + FAILED_CONFIRMATION_WINDOW_S);
  EXPECT_THAT(text,
              HasSubstr("  Pairing is paused until " + until +
                        ": too many wrong codes were tried. Codes are refused until then.\n"));
  EXPECT_THAT(manager().verify_code(pending(), "x", "10.0.1.1"), std::nullopt);

  std::string logged = log_.str();
  std::size_t pauses = 0;
  for (std::size_t at = 0; (at = logged.find("Pairing paused", at)) != std::string::npos; ++at) {
    ++pauses;
  }
  EXPECT_EQ(pauses, 1u);

  now += FAILED_CONFIRMATION_WINDOW_S;
  manager().generate_code();
  EXPECT_TRUE(manager().verify_code(pending(), "x", "10.0.1.1").has_value());
}

TEST_F(PairingConsoleTest, PauseOfOneClientNamesIt) {
  manager().generate_code();
  attach();
  for (int i = 0; i < MAX_FAILED_CONFIRMATIONS_PER_CLIENT; ++i) {
    manager().verify_code(wrong(pending()), "x", "192.0.2.50");
    settle();
  }
  EXPECT_THAT(printed(), HasSubstr("  Pairing from 192.0.2.50 is paused until " +
                                   local_clock_time(T0 + FAILED_CONFIRMATION_WINDOW_S) + ": "));
  EXPECT_FALSE(manager().verify_code(pending(), "x", "192.0.2.50").has_value());
  EXPECT_TRUE(manager().verify_code(pending(), "x", "192.0.2.51").has_value());
}

}  // namespace
