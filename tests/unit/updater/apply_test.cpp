// Applying a staging tree to a real install folder in a temporary
// directory: the moves, their undoing, and the next start finishing an
// apply that stopped part way.
#include "receiver/updater/apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receiver/updater/apply_recovery.hpp"
#include "receiver/updater/startup.hpp"
#include "tests/unit/updater/apply_fixture.hpp"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct SimulatedCrash {};

TEST(Apply, ReplacesProgramAndControllerAndKeepsTheOldOneAside) {
  ApplyFolders f;
  std::vector<int> steps;
  install_staged(f.staging, f.layout, [&](int step) {
    // The marker is on disk before the first move and through all of them,
    // and a whole program is at the executable's path after every one.
    EXPECT_TRUE(fs::exists(f.marker())) << step;
    EXPECT_NE(ApplyFolders::read(f.layout.executable), "<missing>") << step;
    steps.push_back(step);
  });
  EXPECT_EQ(f.installed_version(), "new");
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ApplyFolders::read(f.aside() / "corvane"), "old program");
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_FALSE(fs::exists(f.staging));
  EXPECT_FALSE(fs::exists(f.layout.install_dir / STAGED_DIR / "staging"));
  EXPECT_TRUE(f.data_untouched());
  auto perms = fs::status(f.layout.executable).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST(Apply, AnIncompleteStagingTreeChangesNothing) {
  for (const char* missing : {"corvane", "controller"}) {
    ApplyFolders f;
    fs::remove_all(f.staging / missing);
    EXPECT_THROW(install_staged(f.staging, f.layout), ApplyError) << missing;
    EXPECT_EQ(f.installed_version(), "old") << missing;
    EXPECT_FALSE(fs::exists(f.marker())) << missing;
  }
}

TEST(Apply, AFailedMoveIsUndoneAndReported) {
  ApplyFolders f;
  try {
    install_staged(f.staging, f.layout, [&](int step) {
      // Something takes the name the running program is to be kept under.
      if (step == 2) ApplyFolders::write(f.aside() / "corvane", "in the way");
    });
    FAIL() << "no error";
  } catch (const ApplyError& e) {
    EXPECT_THAT(e.what(), HasSubstr("could not be applied"));
  }
  EXPECT_EQ(f.installed_version(), "old");
  EXPECT_EQ(ApplyFolders::read(f.staging / "controller" / "index.html"), "new page");
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_TRUE(f.data_untouched());
}

TEST(Apply, AFailureAfterTheProgramWasReplacedPutsTheOldOneBack) {
  ApplyFolders f;
  EXPECT_THROW(install_staged(f.staging, f.layout,
                              [&](int step) {
                                if (step == 4) {
                                  throw fs::filesystem_error(
                                      "simulated", std::make_error_code(std::errc::io_error));
                                }
                              }),
               ApplyError);
  EXPECT_EQ(f.installed_version(), "old");
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_TRUE(f.data_untouched());
}

TEST(Apply, LeftoversOfAnEarlierApplyDoNotStopTheNext) {
  ApplyFolders f;
  ApplyFolders::write(f.aside() / "corvane", "older program");
  install_staged(f.staging, f.layout);
  EXPECT_EQ(f.installed_version(), "new");
  EXPECT_EQ(ApplyFolders::read(f.aside() / "corvane"), "old program");
}

// An apply that stopped after `crash_after` moves (0: after the marker
// only), finished by the next start.
struct Interrupted {
  int crash_after;
  const char* version_after_start;
};

class InterruptedApply : public ::testing::TestWithParam<Interrupted> {};

TEST_P(InterruptedApply, NextStartCompletesOrRollsBack) {
  ApplyFolders f;
  int crash_after = GetParam().crash_after;
  EXPECT_THROW(install_staged(f.staging, f.layout,
                              [&](int step) {
                                if (step == crash_after) throw SimulatedCrash{};
                              }),
               SimulatedCrash);
  ASSERT_TRUE(fs::exists(f.marker()));

  EXPECT_EQ(handle_startup({"--headless"}, f.layout), StartupResult::go_on);
  EXPECT_EQ(f.installed_version(), GetParam().version_after_start);
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_FALSE(fs::exists(f.aside()));
  EXPECT_TRUE(f.data_untouched());
  // A staged tree that was rolled back is not left behind.
  EXPECT_FALSE(fs::exists(f.layout.install_dir / STAGED_DIR));
  // The window tells what happened, once.
  std::optional<std::string> notice = take_update_notice(f.layout);
  ASSERT_TRUE(notice);
  EXPECT_THAT(*notice, HasSubstr(std::string(GetParam().version_after_start) == "new"
                                     ? "An interrupted update was completed"
                                     : "An interrupted update was undone"));
  EXPECT_FALSE(take_update_notice(f.layout));
}

// Steps: 1 controller aside, 2 new controller in, 3 program kept aside
// under a second name, 4 new program renamed over the old. Once the new
// program is in place, it is the one to run.
INSTANTIATE_TEST_SUITE_P(Steps, InterruptedApply,
                         ::testing::Values(Interrupted{1, "old"}, Interrupted{2, "old"},
                                           Interrupted{3, "old"}, Interrupted{4, "new"}));

// Where the program cannot be replaced in one step (a running one on
// Windows), it is moved aside and the new one moved in: a crash between
// the two leaves the program aside and the new one staged.
TEST(InterruptedApply, AProgramMovedAsideIsCompletedByTheNextStart) {
  ApplyFolders f;
  EXPECT_THROW(install_staged(f.staging, f.layout,
                              [&](int step) {
                                if (step == 3) throw SimulatedCrash{};
                              }),
               SimulatedCrash);
  fs::path staged = f.layout.install_dir / STAGED_DIR / "staging";
  fs::remove(f.layout.executable);  // the kept name now the only one
  EXPECT_EQ(ApplyFolders::read(f.aside() / "corvane"), "old program");
  EXPECT_EQ(ApplyFolders::read(staged / "corvane"), "new program");
  EXPECT_EQ(recover_interrupted_apply(f.layout), Recovery::completed);
  EXPECT_EQ(f.installed_version(), "new");
}

TEST(InterruptedApply, AMarkerBeforeAnyMoveIsDropped) {
  ApplyFolders f;
  EXPECT_THROW(install_staged(f.staging, f.layout, [](int) { throw SimulatedCrash{}; }),
               SimulatedCrash);
  // Undo the first move by hand: the marker stands alone, as after a crash
  // between writing it and the first rename.
  fs::rename(f.aside() / "controller", f.layout.install_dir / "controller");
  EXPECT_EQ(recover_interrupted_apply(f.layout), Recovery::rolled_back);
  EXPECT_EQ(f.installed_version(), "old");
  EXPECT_FALSE(fs::exists(f.marker()));
}

TEST(InterruptedApply, AMalformedMarkerKeepsWhatWasSetAside) {
  ApplyFolders f;
  ApplyFolders::write(f.aside() / "corvane", "old program");
  for (const char* text :
       {"not json", "{\"install_dir\": \"/x\", \"staging\": \"/y\"}",
        "{\"install_dir\": \"/x\", \"staging\": \"/y\", \"items\": [\"../e\"]}"}) {
    ApplyFolders::write(f.marker(), text);
    EXPECT_THROW(recover_interrupted_apply(f.layout), std::runtime_error) << text;
    EXPECT_EQ(handle_startup({}, f.layout), StartupResult::go_on) << text;
    EXPECT_TRUE(fs::exists(f.aside() / "corvane")) << text;
    EXPECT_TRUE(fs::exists(f.marker())) << text;
  }
}

}  // namespace
}  // namespace corvane::updater
