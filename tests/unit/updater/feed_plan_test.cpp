// Which release is offered and which packages lead there.
#include "receiver/updater/update_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::updater {
namespace {

// Releases 0.2.44 to 0.2.47, each with a delta from the one before.
FeedIndex consecutive_feed() {
  // Each full package counts 1000 bytes and each delta 10, so a short chain wins on size. The
  // "tar-" text stands where the hash of the unpacked tar goes, and an install that rebuilds to it
  // can take the delta route.
  FeedIndex index;
  std::string previous;
  for (const char* v : {"0.2.44", "0.2.45", "0.2.46", "0.2.47"}) {
    Release r;
    r.version = v;
    r.full = {std::string("full-") + v, 1000, "sha", 5000, std::string("tar-") + v};
    // The first release has no predecessor, hence no delta; a chain from 0.2.44 to 0.2.47 takes
    // three.
    if (!previous.empty()) {
      r.deltas.push_back({previous, "delta-" + previous + "-" + v, 10, "sha"});
    }
    previous = v;
    index.releases.push_back(r);
  }
  return index;
}

std::vector<std::string> files_of(const UpdatePlan& plan) {
  std::vector<std::string> files;
  // An empty delta list means the full package; otherwise the deltas are listed in the order of
  // the chain.
  if (plan.deltas.empty()) files.push_back(plan.target->full.file);
  for (const auto& step : plan.deltas) files.push_back(step.delta.file);
  return files;
}

struct PlanCase {
  const char* name;
  const char* installed;
  std::optional<std::string> installed_tar;  // what rebuilding the install gives
  std::vector<std::string> expected;
};

class DeltaPlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DeltaPlanning, ChoosesTheChainOrTheFullPackage) {
  const PlanCase& c = GetParam();
  FeedIndex index = consecutive_feed();
  const Release* target = choose_target(index, c.installed, ClientOptions{});
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->version, "0.2.47");
  UpdatePlan plan =
      plan_update(index, *target, c.installed, ClientOptions{}, [&] { return c.installed_tar; });
  EXPECT_EQ(files_of(plan), c.expected);
}

// With the default options three steps are too many, and a two-step chain is dropped when the
// install rebuilds to another hash or to none. 0.2.43 has no delta leading away from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaPlanning,
    ::testing::Values(
        PlanCase{"OneDelta", "0.2.46", "tar-0.2.46", {"delta-0.2.46-0.2.47"}},
        PlanCase{
            "TwoDeltas", "0.2.45", "tar-0.2.45", {"delta-0.2.45-0.2.46", "delta-0.2.46-0.2.47"}},
        PlanCase{"ThreeDeltasTakeTheFullPackage", "0.2.44", "tar-0.2.44", {"full-0.2.47"}},
        PlanCase{"ModifiedInstall", "0.2.45", "tar-of-changed-files", {"full-0.2.47"}},
        PlanCase{"InstallCannotBeRebuilt", "0.2.45", std::nullopt, {"full-0.2.47"}},
        PlanCase{"InstalledVersionNotInFeed", "0.2.43", "tar-0.2.43", {"full-0.2.47"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeltaPlanning, PrefersTheShortestChainAndSkipsDeltasLargerThanTheFullPackage) {
  FeedIndex index = consecutive_feed();
  // One step of 15 now competes with two steps of 10, 20 together.
  index.releases[3].deltas.push_back({"0.2.45", "delta-0.2.45-0.2.47", 15, "sha"});
  auto tar = [] { return std::optional<std::string>("tar-0.2.45"); };
  UpdatePlan plan = plan_update(index, index.releases[3], "0.2.45", ClientOptions{}, tar);
  EXPECT_EQ(files_of(plan), std::vector<std::string>{"delta-0.2.45-0.2.47"});

  for (auto& r : index.releases) {
    for (auto& d : r.deltas) d.size = 600;  // two of them outweigh the full package
  }
  // Removes the direct delta added above, which at 600 would still undercut the full package's
  // 1000; the two steps left cost 1200.
  index.releases[3].deltas.pop_back();
  plan = plan_update(index, index.releases[3], "0.2.45", ClientOptions{}, tar);
  EXPECT_EQ(files_of(plan), std::vector<std::string>{"full-0.2.47"});
}

TEST(DeltaPlanning, RebuildsTheInstallOnlyWhenADeltaRouteExists) {
  FeedIndex index = consecutive_feed();
  int asked = 0;
  auto tar = [&] {
    ++asked;
    return std::optional<std::string>("tar-0.2.44");
  };
  plan_update(index, index.releases[3], "0.2.44", ClientOptions{}, tar);
  // Three steps exceed the default limit, so no route exists and the callback is not called; a
  // limit of 3 opens the route and calls it once.
  EXPECT_EQ(asked, 0);
  plan_update(index, index.releases[3], "0.2.44", ClientOptions{.max_deltas = 3}, tar);
  EXPECT_EQ(asked, 1);
}

TEST(ReleaseChoice, OffersOnlyANewerReleaseUnlessDowngradesAreAllowed) {
  FeedIndex index = consecutive_feed();
  EXPECT_EQ(choose_target(index, "0.2.47", ClientOptions{}), nullptr);  // current
  EXPECT_EQ(choose_target(index, "0.2.48", ClientOptions{}), nullptr);  // feed is older
  // As numbers 100 is above 47, though text order would put it below.
  EXPECT_EQ(choose_target(index, "0.2.100", ClientOptions{}), nullptr);

  bool downgrade = false;
  const Release* target =
      choose_target(index, "0.2.48", ClientOptions{.allow_downgrade = true}, &downgrade);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->version, "0.2.47");
  EXPECT_TRUE(downgrade);

  // downgrade still holds true from the call above, so the check below shows that it is reset. 9
  // is below 47, which makes this an upgrade.
  target = choose_target(index, "0.2.9", ClientOptions{}, &downgrade);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->version, "0.2.47");
  EXPECT_FALSE(downgrade);
  EXPECT_EQ(choose_target(FeedIndex{}, "0.2.9", ClientOptions{}), nullptr);
}

}  // namespace
}  // namespace corvane::updater
