// The update manager against a scripted framework and hand-fired timers.
#include "receiver/updater/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "tests/unit/updater/fakes.hpp"

namespace corvane::updater::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the callbacks were given. Shared with them, so a late callback on a
// worker thread never outlives it.
struct Events {
  // Guards the lists below, which callbacks fill from the checking thread and from download
  // workers. A test may read them directly once the thread that fills them has ended, or while no
  // worker exists.
  std::mutex mutex;
  std::vector<std::string> available;
  std::vector<double> progress;
  std::vector<std::string> errors;
  std::vector<std::thread::id> threads;  // the thread of every callback

  // Takes no lock itself: callers hold mutex, which is not recursive.
  void note(std::thread::id id) { threads.push_back(id); }
  std::vector<std::string> errors_seen() {
    // Copies under the lock, so a test can look while a worker is still adding.
    std::lock_guard lock(mutex);
    return errors;
  }
};

class UpdateManagerTest : public ::testing::Test {
 protected:
  // The default initializers further down run before this body, so script, clock, timers and
  // events exist when the manager is built.
  UpdateManagerTest() { make_manager(std::make_shared<FakeFramework>(script, clock)); }

  void make_manager(std::shared_ptr<UpdateFramework> framework) {
    // Ends the old manager before the new one takes over the same timers and events.
    manager.reset();
    manager = std::make_unique<UpdateManager>(std::move(framework), timers);
    // Each callback holds its own share of events and does not touch the fixture.
    auto e = events;
    manager->on_update_available([e](const UpdateInfo& info) {
      std::lock_guard lock(e->mutex);
      e->available.push_back(info.version);
      e->note(std::this_thread::get_id());
    });
    manager->on_progress([e](double fraction) {
      std::lock_guard lock(e->mutex);
      e->progress.push_back(fraction);
      e->note(std::this_thread::get_id());
    });
    manager->on_error([e](const std::string& message) {
      std::lock_guard lock(e->mutex);
      e->errors.push_back(message);
      e->note(std::this_thread::get_id());
    });
  }

  void set_found(std::shared_ptr<FoundUpdate> found) {
    // The manager may be reading the script on a timer or worker thread at this moment.
    std::lock_guard lock(script->mutex);
    script->found = std::move(found);
  }

  // Waits until a download worker has reported its end through the error
  // callback (the fake apply always fails, so every worker does).
  void wait_for_errors(std::size_t count) {
    // Counts errors since the fixture was made, so a second download waits for 2. An ASSERT here
    // ends this helper only; the test itself goes on with a recorded failure.
    ASSERT_TRUE(eventually([&] { return events->errors_seen().size() >= count; }));
  }

  // Members are destroyed in reverse order: the manager goes first, while the events, timers,
  // script and log still exist.
  corvane::testing::LogCapture log{"receiver.updater", spdlog::level::info};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>(clock);
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::unique_ptr<UpdateManager> manager;
};

// --- automatic checks -----------------------------------------------------

enum class Outcome { Found, None, Failed, NoClient };

class AutoCheckOutcome : public UpdateManagerTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(AutoCheckOutcome, FirstAfterThirtySecondsNextAnHourAfterTheCheckEnded) {
  switch (GetParam()) {
    case Outcome::Found: set_found(update_to("0.3.0")); break;
    case Outcome::None: break;
    case Outcome::Failed: script->check_error = "feed unreachable"; break;
    // Enough failures that creation fails at both firings below.
    case Outcome::NoClient: script->create_failures = 100; break;
  }
  // A check that runs takes five seconds of the fake clock, which tells its start from its end.
  script->check_seconds = 5;

  manager->start_auto_check(30);
  ASSERT_EQ(timers->armed().size(), 1u);
  auto first = timers->last();
  EXPECT_EQ(first->delay, 30s);
  EXPECT_EQ(first->armed_at, 0);
  EXPECT_EQ(script->checks, 0);  // arming checks nothing yet

  timers->fire(first);
  EXPECT_EQ(script->checks, GetParam() == Outcome::NoClient ? 0 : 1);
  // armed() keeps timers that have fired, so the second entry is the one set after the check.
  ASSERT_EQ(timers->armed().size(), 2u);
  auto next = timers->last();
  EXPECT_EQ(next->delay, 3600s);
  // The hour counts from the end of the check: 30 + 5 = 35. Without a client no check ran and the
  // clock stands at 30.
  EXPECT_EQ(next->armed_at, GetParam() == Outcome::NoClient ? 30 : 35);

  timers->fire(next);
  ASSERT_EQ(timers->armed().size(), 3u);
  EXPECT_EQ(timers->last()->delay, 3600s);
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, AutoCheckOutcome,
                         ::testing::Values(Outcome::Found, Outcome::None, Outcome::Failed,
                                           Outcome::NoClient));

TEST_F(UpdateManagerTest, FailureEscapingAnAutomaticCheckIsLoggedAndTheNextIsArmed) {
  script->check_error = "feed unreachable";
  // Replaces the fixture's callback. The failed check reports through it, and its own exception
  // then leaves the check; the automatic check has to catch that and still arm the next timer.
  manager->on_error([](const std::string&) { throw std::runtime_error("window gone"); });
  manager->start_auto_check(30);
  timers->fire(timers->last());

  EXPECT_THAT(log.lines(),
              ElementsAre("info|Update client created for https://updates.example/updates/windows",
                          "info|Checking for updates (current=0.2.46)...",
                          "warning|Update check failed: feed unreachable",
                          "warning|Auto-update check failed: window gone"));
  ASSERT_EQ(timers->armed().size(), 2u);
  EXPECT_EQ(timers->last()->delay, 3600s);
}

TEST_F(UpdateManagerTest, StopCancelsTheArmedTimer) {
  manager->start_auto_check();
  auto armed = timers->last();
  EXPECT_EQ(armed->delay, 30s);
  manager->stop();
  EXPECT_TRUE(armed->cancelled);
  // Started again, it arms again.
  manager->start_auto_check(5);
  // Cancelled timers stay in armed(), so 2 is the old one plus the new one.
  EXPECT_EQ(timers->armed().size(), 2u);
  EXPECT_EQ(timers->last()->delay, 5s);
}

TEST_F(UpdateManagerTest, StopDuringACheckLetsItFinishAndArmsNothing) {
  set_found(update_to("0.3.0"));
  script->check_gate = std::make_shared<Gate>();
  manager->start_auto_check(30);
  auto first = timers->last();
  // fire runs the check on the calling thread, which the gate blocks, so it needs a thread of its
  // own.
  std::thread timer_thread([&] { timers->fire(first); });
  // Without this wait, stop could run before the check begins.
  ASSERT_TRUE(script->check_gate->wait_for_waiters(1));

  manager->stop();  // returns while the check is still running
  script->check_gate->open();
  timer_thread.join();

  EXPECT_THAT(events->available, ElementsAre("0.3.0"));
  ASSERT_TRUE(manager->latest());
  // Still just the first timer: the check ended after stop, so no next one was armed.
  EXPECT_EQ(timers->armed().size(), 1u);
}

// --- checks ---------------------------------------------------------------

TEST_F(UpdateManagerTest, CheckFindingAnUpdateStoresItLogsAndCallsBackOnTheCheckingThread) {
  auto found = update_to("0.3.0", /*is_downgrade=*/true);
  set_found(found);

  auto info = manager->check_for_update();

  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "0.3.0");
  EXPECT_TRUE(info->is_downgrade);
  // The same object, not a copy: this pointer is what a later download hands to the framework.
  EXPECT_EQ(info->_raw, found);
  ASSERT_TRUE(manager->latest());
  EXPECT_EQ(manager->latest()->version, "0.3.0");
  EXPECT_THAT(events->available, ElementsAre("0.3.0"));
  // The callback ran before check_for_update returned, on the caller's thread.
  EXPECT_THAT(events->threads, ElementsAre(std::this_thread::get_id()));
  EXPECT_THAT(log.lines(),
              ElementsAre("info|Update client created for https://updates.example/updates/windows",
                          "info|Checking for updates (current=0.2.46)...",
                          "info|Update available: 0.2.46 \u2192 0.3.0"));
}

TEST_F(UpdateManagerTest, ClientIsCreatedOnceForTheFeedWithTheManagersOptions) {
  manager->check_for_update();
  manager->check_for_update();
  EXPECT_EQ(script->clients_created, 1);
  EXPECT_EQ(script->feed_url_given, "https://updates.example/updates/windows");
  EXPECT_FALSE(script->options_given.allow_downgrade);
  EXPECT_EQ(script->options_given.max_deltas, 2);
  EXPECT_EQ(script->options_given.channel, "");
}

TEST_F(UpdateManagerTest, ClientCreationThatFailedIsTriedAgainAtTheNextUse) {
  // The first creation fails and the second succeeds; a failure does not stick.
  script->create_failures = 1;
  EXPECT_FALSE(manager->check_for_update());
  EXPECT_EQ(script->checks, 0);
  set_found(update_to("0.3.0"));
  EXPECT_TRUE(manager->check_for_update());
  EXPECT_EQ(script->clients_created, 1);
  EXPECT_EQ(log.lines()[0], "warning|Failed to create update client: no feed configured");
  // A client that cannot be created is logged but not passed to the error callback.
  EXPECT_THAT(events->errors, IsEmpty());
}

TEST_F(UpdateManagerTest, UpdateWithoutTargetReleaseIsReportedAsUnknown) {
  set_found(update_to(std::nullopt));
  auto info = manager->check_for_update();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "unknown");
  EXPECT_EQ(log.lines().back(), "info|Update available: 0.2.46 \u2192 unknown");
}

TEST_F(UpdateManagerTest, CheckFindingNoneClearsLatest) {
  set_found(update_to("0.3.0"));
  ASSERT_TRUE(manager->check_for_update());
  // A null update stands for a feed without anything newer.
  set_found(nullptr);
  log.clear();

  EXPECT_FALSE(manager->check_for_update());
  EXPECT_FALSE(manager->latest());
  EXPECT_THAT(log.lines(), ElementsAre("info|Checking for updates (current=0.2.46)...",
                                       "info|Up to date (v0.2.46)"));
  // Nothing left to download either.
  manager->download_and_apply(UpdateInfo{"0.3.0"});
  // The info given carries no update object and latest is empty again, so there is nothing to fall
  // back on and the request ends in an error.
  wait_for_errors(1);
  EXPECT_THAT(events->errors_seen(), ElementsAre("No update info available. Re-check first."));
}

TEST_F(UpdateManagerTest, FailedCheckIsWordedForTheUserAndKeepsLatest) {
  set_found(update_to("0.3.0"));
  ASSERT_TRUE(manager->check_for_update());
  script->check_error = "could not connect to updates.example";
  log.clear();

  EXPECT_FALSE(manager->check_for_update());

  const std::string message = "Update check failed: could not connect to updates.example";
  EXPECT_EQ(log.lines().back(), "warning|" + message);
  EXPECT_THAT(events->errors, ElementsAre(message));
  // Unlike a check that finds nothing, a failed one leaves the earlier result in place.
  ASSERT_TRUE(manager->latest());
  EXPECT_EQ(manager->latest()->version, "0.3.0");
}

TEST_F(UpdateManagerTest, FailingAvailableCallbackFailsTheCheckButKeepsTheNewInfo) {
  set_found(update_to("0.3.0"));
  manager->on_update_available([](const UpdateInfo&) { throw std::runtime_error("no window"); });

  // The new info is stored before the callback runs, so its exception turns the check into a
  // failure while latest() already holds 0.3.0.
  EXPECT_FALSE(manager->check_for_update());
  EXPECT_THAT(events->errors, ElementsAre("Update check failed: no window"));
  ASSERT_TRUE(manager->latest());
  EXPECT_EQ(manager->latest()->version, "0.3.0");
}

TEST_F(UpdateManagerTest, SecondCheckDuringACheckReturnsAtOnceAndLogsNothing) {
  set_found(update_to("0.3.0"));
  script->check_gate = std::make_shared<Gate>();
  std::promise<std::optional<UpdateInfo>> first;
  std::thread running([&] { first.set_value(manager->check_for_update()); });
  ASSERT_TRUE(script->check_gate->wait_for_waiters(1));
  // The first check has logged its start by now; clearing leaves just what the second one might
  // add.
  log.clear();

  EXPECT_FALSE(manager->check_for_update());
  EXPECT_THAT(log.lines(), IsEmpty());

  script->check_gate->open();
  running.join();
  auto result = first.get_future().get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->version, "0.3.0");
  EXPECT_EQ(script->checks, 1);
  // The claim is released: the next check runs.
  EXPECT_TRUE(manager->check_for_update());
  EXPECT_EQ(script->checks, 2);
}

TEST_F(UpdateManagerTest, CheckGivesTheWholeOutcomeWithAShortReason) {
  // check() tells up to date and failed apart, which an empty result of check_for_update() does
  // not.
  EXPECT_EQ(manager->check().status, CheckStatus::up_to_date);
  set_found(update_to("0.3.0"));
  CheckOutcome found = manager->check();
  EXPECT_EQ(found.status, CheckStatus::available);
  ASSERT_TRUE(found.info);
  EXPECT_EQ(found.info->version, "0.3.0");
  {
    std::lock_guard lock(script->mutex);
    script->check_error = "TLS: unknown CA";
    script->check_reason = REASON_CERTIFICATE;
  }
  CheckOutcome failed = manager->check();
  EXPECT_EQ(failed.status, CheckStatus::failed);
  EXPECT_EQ(failed.reason, REASON_CERTIFICATE);
  // latest() still holds 0.3.0 from the check before, but a failed outcome does not carry it.
  EXPECT_FALSE(failed.info);
  EXPECT_EQ(events->errors_seen().back(), "Update check failed: TLS: unknown CA");
  {
    std::lock_guard lock(script->mutex);
    // An error without a reason of its own falls back to REASON_FAILED.
    script->check_reason = nullptr;
  }
  EXPECT_EQ(manager->check().reason, REASON_FAILED);

  make_manager(nullptr);
  CheckOutcome none = manager->check();
  EXPECT_EQ(none.status, CheckStatus::failed);
  EXPECT_EQ(none.reason, REASON_NO_FEED);
}

TEST_F(UpdateManagerTest, CheckDuringACheckWaitsForItsOutcome) {
  set_found(update_to("0.3.0"));
  script->check_gate = std::make_shared<Gate>();
  std::thread running([&] { manager->check_for_update(); });
  ASSERT_TRUE(script->check_gate->wait_for_waiters(1));
  std::promise<CheckOutcome> joined;
  std::thread second([&] { joined.set_value(manager->check()); });
  auto result = joined.get_future();
  // Still waiting after 100 ms: check() joins the running check, where check_for_update() would
  // return empty at once.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
  script->check_gate->open();
  running.join();
  second.join();
  CheckOutcome outcome = result.get();
  EXPECT_EQ(outcome.status, CheckStatus::available);
  // Both callers share one query of the feed.
  EXPECT_EQ(script->checks, 1);
}

TEST_F(UpdateManagerTest, CancellingACheckLeavesARunningDownloadAlone) {
  set_found(update_to("0.3.0"));
  ASSERT_TRUE(manager->check_for_update());
  manager->cancel_check();
  manager->cancel_download();
  EXPECT_EQ(script->cancels, 0);  // nothing runs

  script->download_gate = std::make_shared<Gate>();
  manager->download_and_apply();
  ASSERT_TRUE(script->download_gate->wait_for_waiters(1));
  script->check_gate = std::make_shared<Gate>();
  std::thread check([&] { manager->check_for_update(); });
  ASSERT_TRUE(script->check_gate->wait_for_waiters(1));
  // A check and a download are both under way now. cancel_check sends no cancel while the download
  // runs; cancel_download sends the one counted below.
  manager->cancel_check();
  EXPECT_EQ(script->cancels, 0);
  manager->cancel_download();
  EXPECT_EQ(script->cancels, 1);
  // Both threads are held at their gates and must pass them before the join and the wait below can
  // succeed.
  script->check_gate->open();
  script->download_gate->open();
  check.join();
  wait_for_errors(1);
}

TEST_F(UpdateManagerTest, AFailedDownloadTellsItsReasonAfterTheError) {
  set_found(update_to("0.3.0"));
  ASSERT_TRUE(manager->check_for_update());
  std::promise<std::string> reason;
  // The promise is a local captured by reference, so the test has to wait for the reason before it
  // leaves.
  manager->on_download_failed([&](const std::string& r) { reason.set_value(r); });
  manager->download_and_apply();
  auto told = reason.get_future();
  ASSERT_EQ(told.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(told.get(), REASON_FAILED);
  // The error is already recorded when the reason arrives, which shows their order.
  EXPECT_EQ(events->errors_seen().size(), 1u);
}

// --- download and apply ---------------------------------------------------

TEST_F(UpdateManagerTest, DownloadReportsFractionsThenOneMoreOneBeforeApplying) {
  auto found = update_to("0.3.0");
  set_found(found);
  ASSERT_TRUE(manager->check_for_update());
  log.clear();
  // Drops the entry of the check above, which ran its callback on this thread and would fail the
  // last loop.
  events->threads.clear();

  manager->download_and_apply();
  wait_for_errors(1);

  // Taken only after the wait, because errors_seen() locks the same mutex; for that reason errors
  // is read directly below.
  std::lock_guard lock(events->mutex);
  EXPECT_THAT(events->progress, ElementsAre(0.0, 0.57, 1.0, 1.0));
  EXPECT_THAT(script->downloaded, ElementsAre(found.get()));
  EXPECT_THAT(script->applied, ElementsAre(found.get()));
  EXPECT_THAT(events->errors, ElementsAre("Download/apply failed: restart refused"));
  EXPECT_THAT(log.lines(), ElementsAre("info|Downloading update v0.3.0...",
                                       "info|Download complete. Applying update and restarting...",
                                       "error|Download/apply failed: restart refused"));
  // Every callback ran on the worker, not here.
  for (auto id : events->threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(UpdateManagerTest, FailedDownloadIsReportedAndKeepsLatest) {
  set_found(update_to("0.3.0"));
  ASSERT_TRUE(manager->check_for_update());
  script->download_error = "package hash mismatch";

  manager->download_and_apply(manager->latest());
  wait_for_errors(1);

  EXPECT_THAT(events->errors_seen(), ElementsAre("Download/apply failed: package hash mismatch"));
  EXPECT_EQ(log.lines().back(), "error|Download/apply failed: package hash mismatch");
  // A failed download ends the worker's task before apply is reached.
  EXPECT_EQ(script->applies, 0);
  EXPECT_TRUE(manager->latest());
}

TEST_F(UpdateManagerTest, OneDownloadAtATimeAndIdleAgainAfterwards) {
  set_found(update_to("0.3.0"));
  auto info = manager->check_for_update();
  ASSERT_TRUE(info);
  script->download_gate = std::make_shared<Gate>();

  manager->download_and_apply(info);
  manager->download_and_apply(info);
  // The worker sits in the download here, so the request that follows meets one already running.
  ASSERT_TRUE(script->download_gate->wait_for_waiters(1));
  manager->download_and_apply(info);
  script->download_gate->open();
  wait_for_errors(1);
  EXPECT_EQ(script->downloads, 1);

  // Once the worker has ended, a new request starts a new one (held at a
  // new gate, so that the requests that follow it start nothing).
  script->download_gate = std::make_shared<Gate>();
  // The worker may not have fully ended when its error is seen, so a request can still be ignored;
  // asking again until the count reaches 2 covers that gap.
  EXPECT_TRUE(eventually([&] {
    manager->download_and_apply(info);
    return script->downloads == 2;
  }));
  script->download_gate->open();
  // Total since the test began: one error from each download.
  wait_for_errors(2);
  EXPECT_EQ(script->downloads, 2);
}

TEST_F(UpdateManagerTest, InfoWithoutUpdateObjectUsesTheLastFound) {
  auto found = update_to("0.3.0");
  set_found(found);
  ASSERT_TRUE(manager->check_for_update());

  // This info has no update object, so the one kept from the check is used, as the same pointer
  // below shows.
  manager->download_and_apply(UpdateInfo{"0.3.0"});
  wait_for_errors(1);
  std::lock_guard lock(script->mutex);
  EXPECT_THAT(script->downloaded, ElementsAre(found.get()));
}

TEST_F(UpdateManagerTest, NothingToDownloadDoesNothing) {
  manager->download_and_apply();
  std::this_thread::sleep_for(50ms);  // a wrongly started worker would report by now
  EXPECT_THAT(events->errors_seen(), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
  // With no info given and none stored, the request ends before a client is created.
  EXPECT_EQ(script->clients_created, 0);
}

TEST_F(UpdateManagerTest, ClientIsCreatedOnceWhenACheckAndADownloadRace) {
  // Holds the check inside client creation, so that the download asks for the client meanwhile.
  script->create_gate = std::make_shared<Gate>();
  std::thread check([&] { manager->check_for_update(); });
  ASSERT_TRUE(script->create_gate->wait_for_waiters(1));
  // Carries its own update object, since the check has stored none yet.
  manager->download_and_apply(UpdateInfo{"0.3.0", false, update_to("0.3.0")});
  std::this_thread::sleep_for(20ms);  // lets the worker reach the client
  script->create_gate->open();
  check.join();
  wait_for_errors(1);
  EXPECT_EQ(script->clients_created, 1);
}

// --- no update framework --------------------------------------------------

TEST_F(UpdateManagerTest, WithoutFrameworkEachCheckWarnsTwiceAndEachDownloadReports) {
  // A null framework stands for a build without one.
  make_manager(nullptr);
  const std::vector<std::string> check_lines = {
      "warning|Failed to create update client: no update framework in this build",
      "warning|Update framework not available, skipping update check"};

  EXPECT_FALSE(manager->check_for_update());
  EXPECT_EQ(log.lines(), check_lines);
  log.clear();
  // The first report does not silence later ones: the second check logs both warnings again.
  EXPECT_FALSE(manager->check_for_update());
  EXPECT_EQ(log.lines(), check_lines);
  // Checks only log this case; the download below also reports it through the error callback.
  EXPECT_THAT(events->errors_seen(), IsEmpty());
  log.clear();

  manager->download_and_apply(UpdateInfo{"0.3.0", false, update_to("0.3.0")});
  wait_for_errors(1);
  EXPECT_THAT(events->errors_seen(), ElementsAre("Update framework not available"));
  EXPECT_THAT(
      log.lines(),
      ElementsAre("warning|Failed to create update client: no update framework in this build"));
}

}  // namespace
}  // namespace corvane::updater::testing
