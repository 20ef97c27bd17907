// The start-up hook: it never stops start-up, whatever the framework does.
#include "receiver/updater/bootstrap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::updater {
namespace {

using ::testing::ElementsAre;

class HookFramework final : public UpdateFramework {
 public:
  explicit HookFramework(std::string failure) : _failure(std::move(failure)) {}
  void run_startup_hook(bool auto_apply_pending) override {
    calls.push_back(auto_apply_pending);
    if (!_failure.empty()) throw std::runtime_error(_failure);
  }
  std::unique_ptr<UpdateClient> create_client(const std::string&, const ClientOptions&) override {
    throw std::logic_error("the hook creates no client");
  }
  std::string feed_url() const override { return ""; }

  std::vector<bool> calls;

 private:
  std::string _failure;
};

TEST(UpdateBootstrap, WithoutFrameworkSkipsAtDebugLevel) {
  corvane::testing::LogCapture log("receiver.updater", spdlog::level::debug);
  run_bootstrap(nullptr);
  EXPECT_THAT(log.lines(), ElementsAre("debug|Update framework not installed, skipping bootstrap"));
}

TEST(UpdateBootstrap, RunsTheHookWithAutomaticApplyOn) {
  corvane::testing::LogCapture log("receiver.updater", spdlog::level::debug);
  HookFramework framework("");
  run_bootstrap(&framework);
  EXPECT_THAT(framework.calls, ElementsAre(true));
  EXPECT_THAT(log.lines(), ElementsAre("debug|Update bootstrap complete"));
}

TEST(UpdateBootstrap, FailingHookIsLoggedAsNotFatalAndStartUpGoesOn) {
  corvane::testing::LogCapture log("receiver.updater", spdlog::level::debug);
  HookFramework framework("marker unreadable\nforged line");
  run_bootstrap(&framework);
  EXPECT_THAT(
      log.lines(),
      ElementsAre("warning|Update bootstrap error (non-fatal): marker unreadable\\nforged line"));
}

// Every build carries the feed framework; its hook, with no installer event
// among the arguments, returns. Its pid file goes to a data folder of the
// test's own.
TEST(UpdateBootstrap, ThisBuildsHookReturns) {
  corvane::testing::TempDir data;
  std::optional<std::string> saved;
  if (const char* old = std::getenv("LOCALAPPDATA")) saved = old;
  setenv("LOCALAPPDATA", data.path().c_str(), 1);
  corvane::testing::LogCapture log("receiver.updater", spdlog::level::debug);
  update_bootstrap();
  EXPECT_THAT(log.lines(), ElementsAre("debug|Update bootstrap complete"));
  if (saved) {
    setenv("LOCALAPPDATA", saved->c_str(), 1);
  } else {
    unsetenv("LOCALAPPDATA");
  }
}

}  // namespace
}  // namespace corvane::updater
