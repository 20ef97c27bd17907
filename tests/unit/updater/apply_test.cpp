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

// Handing over as on Windows, where the running program cannot be
// replaced: the staged program renames itself over the old one once that
// has ended, and the marker goes last.
TEST(Apply, AHandedOverApplyKeepsAProgramInPlaceAtEveryStep) {
  ApplyFolders f;
  std::vector<std::string> programs;
  install_staged(
      f.staging, f.layout,
      [&](int step) {
        EXPECT_EQ(fs::exists(f.marker()), step < 6) << step;
        programs.push_back(ApplyFolders::read(f.layout.executable));
      },
      ProgramSwap::hand_over);
  EXPECT_EQ(programs, (std::vector<std::string>{"old program", "old program", "old program",
                                                "old program", "new program", "new program"}));
  EXPECT_EQ(f.installed_version(), "new");
  EXPECT_FALSE(fs::exists(f.layout.install_dir / STAGED_DIR / "staging"));
  EXPECT_TRUE(f.data_untouched());
}

// An apply that hands over to the staged program, stopped where the staged
// program would take over: the marker names it, nothing is swapped yet.
void hand_over_stopped_at_step_four(ApplyFolders& f) {
  EXPECT_THROW(install_staged(
                   f.staging, f.layout,
                   [&](int step) {
                     if (step == 4) throw SimulatedCrash{};
                   },
                   ProgramSwap::hand_over),
               SimulatedCrash);
}

// The staged program finishes only the apply that names it, into the
// folder the marker names.
TEST(Apply, AHandOverIsFinishedOnlyByTheStagedProgramItNames) {
  ApplyFolders f;
  hand_over_stopped_at_step_four(f);
  fs::path staged = f.layout.install_dir / STAGED_DIR / "staging" / "corvane";
  ApplyFolders other;
  for (const auto& [layout, program] :
       {std::pair{f.layout, f.layout.executable}, std::pair{other.layout, staged}}) {
    EXPECT_THROW(finish_handed_over_apply(layout, program), ApplyError) << program;
  }
  EXPECT_EQ(ApplyFolders::read(f.layout.executable), "old program");
  EXPECT_TRUE(fs::exists(f.marker()));

  finish_handed_over_apply(f.layout, staged);
  EXPECT_EQ(f.installed_version(), "new");
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_THROW(finish_handed_over_apply(f.layout, staged), ApplyError);  // nothing left to finish
}

// The staged program started with "--finish-update" finishes the apply
// into the folder of the program named, and starts only a program of its
// own name.
TEST(Apply, TheStagedProgramsStartFinishesAHandOver) {
  ApplyFolders f;
  hand_over_stopped_at_step_four(f);
  InstallLayout staged = f.layout;
  staged.install_dir = f.layout.install_dir / STAGED_DIR / "staging";
  staged.executable = staged.install_dir / "corvane";
  fs::path elsewhere = f.layout.install_dir / "other";
  EXPECT_EQ(handle_startup({FINISH_UPDATE_ARG, elsewhere.string()}, staged),
            StartupResult::event_failed);
  EXPECT_EQ(ApplyFolders::read(f.layout.executable), "old program");
  // Finished, though the stand-in program cannot be started.
  EXPECT_EQ(handle_startup({FINISH_UPDATE_ARG, f.layout.executable.string()}, staged),
            StartupResult::event_failed);
  EXPECT_EQ(f.installed_version(), "new");
  EXPECT_FALSE(fs::exists(f.marker()));
}

// An apply that stopped after `crash_after` steps, finished by the next
// start.
struct Interrupted {
  ProgramSwap swap;
  int crash_after;
  const char* version_after_start;
  const char* notice;  // nullptr: the apply had ended, nothing to tell
};

class InterruptedApply : public ::testing::TestWithParam<Interrupted> {};

TEST_P(InterruptedApply, NextStartCompletesOrRollsBack) {
  ApplyFolders f;
  int crash_after = GetParam().crash_after;
  EXPECT_THROW(install_staged(
                   f.staging, f.layout,
                   [&](int step) {
                     if (step == crash_after) throw SimulatedCrash{};
                   },
                   GetParam().swap),
               SimulatedCrash);
  EXPECT_NE(ApplyFolders::read(f.layout.executable), "<missing>");

  EXPECT_EQ(handle_startup({"--headless"}, f.layout), StartupResult::go_on);
  EXPECT_EQ(f.installed_version(), GetParam().version_after_start);
  EXPECT_FALSE(fs::exists(f.marker()));
  EXPECT_FALSE(fs::exists(f.aside()));
  EXPECT_TRUE(f.data_untouched());
  // A staged tree that was rolled back is not left behind.
  EXPECT_FALSE(fs::exists(f.layout.install_dir / STAGED_DIR));
  // The window tells what happened, once.
  std::optional<std::string> notice = take_update_notice(f.layout);
  if (GetParam().notice == nullptr) {
    EXPECT_FALSE(notice);
  } else {
    ASSERT_TRUE(notice);
    EXPECT_THAT(*notice, HasSubstr(GetParam().notice));
  }
  EXPECT_FALSE(take_update_notice(f.layout));
}

constexpr const char* COMPLETED = "An interrupted update was completed";
constexpr const char* UNDONE = "An interrupted update was undone";

// Steps: 1 controller aside, 2 new controller in, 3 program kept aside
// under a second name; then in one step 4 new program renamed over the
// old; handed over 4 the staged program started (the old one ends), 5 the
// staged program renamed over the old one, 6 the marker removed. Once the
// new program is in place, it is the one to run.
INSTANTIATE_TEST_SUITE_P(Steps, InterruptedApply,
                         ::testing::Values(Interrupted{ProgramSwap::one_step, 1, "old", UNDONE},
                                           Interrupted{ProgramSwap::one_step, 2, "old", UNDONE},
                                           Interrupted{ProgramSwap::one_step, 3, "old", UNDONE},
                                           Interrupted{ProgramSwap::one_step, 4, "new", COMPLETED},
                                           Interrupted{ProgramSwap::hand_over, 1, "old", UNDONE},
                                           Interrupted{ProgramSwap::hand_over, 2, "old", UNDONE},
                                           Interrupted{ProgramSwap::hand_over, 3, "old", UNDONE},
                                           Interrupted{ProgramSwap::hand_over, 4, "old", UNDONE},
                                           Interrupted{ProgramSwap::hand_over, 5, "new", COMPLETED},
                                           Interrupted{ProgramSwap::hand_over, 6, "new", nullptr}));

// An apply of an earlier version moved a running program aside and the new
// one in after it: a crash between the two left the program aside and the
// new one staged.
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
