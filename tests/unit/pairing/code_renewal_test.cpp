// The status window's side of pairing: a fresh code, handed over with its
// expiry, whenever the pending one ends, and only codes still pending.
#include "receiver/pairing/code_renewal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace fs = std::filesystem;
using namespace corvane::pairing;

namespace {

// The half second has an exact binary form, so adding whole seconds gives exact sums and expiry
// times can be compared with ==.
constexpr double T0 = 1700000000.5;

// Manager and renewal share the test's clock and io_. Codes handed over collect in shown_, but
// only once settle() has run the queued handlers.
class CodeRenewalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() /
        ("corvane-renewal-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    manager_.emplace(root_, [this] { return now; });
    // Must come before attach(), so that a code is already pending and shown_ starts out empty.
    manager_->generate_code();
    renewal_ = CodeRenewal::attach(
        io_, *manager_,
        [this](const PairingCode& code, std::optional<CodeEnd>) { shown_.push_back(code); },
        [this] { return now; });
    settle();
  }
  void TearDown() override {
    // The renewal was given a reference to the manager, so it is let go first.
    renewal_.reset();
    manager_.reset();
    fs::remove_all(root_);
  }
  void settle() {
    // A poll that runs out of work leaves the context stopped, and later polls would then do
    // nothing without restart(). poll() does not wait for timers that are not yet due.
    io_.restart();
    io_.poll();
  }
  std::string pending() { return manager_->pending_code().value().code; }
  static std::string wrong(const std::string& code) {
    return code == "000000" ? "111111" : "000000";
  }

  double now = T0;
  boost::asio::io_context io_;
  fs::path root_;
  std::optional<PairingManager> manager_;
  std::shared_ptr<CodeRenewal> renewal_;
  std::vector<PairingCode> shown_;
};

TEST_F(CodeRenewalTest, EveryEndOfThePendingCodeHandsOverAFreshOne) {
  EXPECT_TRUE(shown_.empty()) << "the code pending at attach is the window's own";
  struct Case {
    const char* how;
    std::function<void()> end_it;
  };
  // Each case ends the code that the case before it left pending.
  const std::vector<Case> cases = {
      {"used", [&] { manager_->verify_code(pending()); }},
      {"burnt",
       [&] {
         // Read once, so every try is aimed at the same code.
         const std::string code = pending();
         for (int i = 0; i < MAX_ATTEMPTS; ++i) manager_->verify_code(wrong(code));
       }},
      {"expired",
       [&] {
         // One second past the limit, because a code is still valid at the limit itself.
         now += CODE_EXPIRY_S + 1;
         renewal_->check_expiry();
       }},
      {"reset", [&] { manager_->reset(); }},
      {"replaced elsewhere", [&] { manager_->generate_code(); }},
  };
  for (const auto& c : cases) {
    const std::string before = pending();
    shown_.clear();
    c.end_it();
    settle();
    ASSERT_EQ(shown_.size(), 1u) << c.how;
    EXPECT_NE(shown_[0].code, before) << c.how;
    EXPECT_EQ(shown_[0].code, pending()) << c.how;
    EXPECT_EQ(shown_[0].expires_at, now + CODE_EXPIRY_S) << c.how;
  }
}

TEST_F(CodeRenewalTest, ACodeStillValidAtItsExpiryInstantIsKept) {
  const std::string code = pending();
  now += CODE_EXPIRY_S;
  renewal_->check_expiry();
  settle();
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(pending(), code);
}

TEST_F(CodeRenewalTest, ACodeReplacedBeforeItIsShownIsSkipped) {
  // Both codes come before settle(), so the first is already replaced when the handlers run. Only
  // the second is shown.
  manager_->generate_code();
  manager_->generate_code();
  settle();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].code, pending());
}

}  // namespace
