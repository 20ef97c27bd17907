// The status window's firewall hint and the check for the rules behind it.
#include "receiver/firewall/hint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::firewall {
namespace {

using ::testing::HasSubstr;
using State = FirewallRulesState;

// GoogleTest finds PrintTo by argument-dependent lookup, so a failing row prints its label and not
// a dump of its bytes.
struct HintCase {
  const char* label;
  FirewallHintInput input;
  bool shown;
  friend void PrintTo(const HintCase& c, std::ostream* os) { *os << c.label; }
};

class FirewallHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(FirewallHint, ShowsOnlyWhenNoPhoneCameAndTheRulesAreMissing) {
  EXPECT_EQ(!firewall_hint(GetParam().input).empty(), GetParam().shown);
}

// The first row is the only one that shows the hint, and the others break its conditions. The
// delay is inclusive: exactly FIREWALL_HINT_AFTER_S seconds shows the hint, one second less does
// not. The last three rows wait 3600 seconds, so that the connected phone or the state of the
// rules decides and not the time. An unknown state stays silent like a present one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirewallHint,
    ::testing::Values(
        HintCase{"MissingAfterAWhile", {FIREWALL_HINT_AFTER_S, false, State::missing}, true},
        HintCase{"TooEarly", {FIREWALL_HINT_AFTER_S - 1, false, State::missing}, false},
        HintCase{"PhoneConnected", {3600, true, State::missing}, false},
        HintCase{"RulesPresent", {3600, false, State::present}, false},
        HintCase{"RulesUnknown", {3600, false, State::unknown}, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FirewallHintText, SaysWhatToDoWithThisProgramsPath) {
  std::string hint = firewall_hint(
      {600, false, State::missing, R"(C:\Users\Ann\AppData\Local\Programs\Corvane\corvane.exe)"});
  EXPECT_THAT(hint, HasSubstr("No phone has connected yet"));
  EXPECT_THAT(hint, HasSubstr("\"Allow phones on this network to connect\""));
  // The path is expected inside quotes, so that the command still works when pasted with a path
  // that contains spaces.
  EXPECT_THAT(
      hint,
      HasSubstr(R"("C:\Users\Ann\AppData\Local\Programs\Corvane\corvane.exe" --allow-firewall)"));
  EXPECT_THAT(hint, HasSubstr("Public"));
}

struct StateCase {
  const char* label;
  // Used up in order, one per call of the runner. The row TcpMissing has a single answer, so a
  // second question there would make at() throw: the check has to stop at the first missing rule.
  std::vector<platform::ToolOutcome> answers;  // per "show rule"
  State state;
  friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.label; }
};

class RulesState : public ::testing::TestWithParam<StateCase> {};

TEST_P(RulesState, ComesFromShowRule) {
  std::vector<std::vector<std::string>> asked;
  ToolRunner runner = [&](const std::string&, const std::vector<std::string>& args) {
    asked.push_back(args);
    return GetParam().answers.at(asked.size() - 1);
  };
  EXPECT_EQ(firewall_rules_state("netsh.exe", runner), GetParam().state);
  // The third argument is the netsh verb; demanding "show" proves that the check reads rules and
  // does not change them.
  for (const auto& args : asked) EXPECT_EQ(args.at(2), "show");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesState,
    ::testing::Values(StateCase{"BothThere", {{true, 0}, {true, 0}}, State::present},
                      StateCase{"UdpMissing", {{true, 0}, {true, 1}}, State::missing},
                      StateCase{"TcpMissing", {{true, 1}}, State::missing},
                      StateCase{"NetshDoesNotRun", {{false, 0, "gone"}}, State::unknown}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RulesStateAwayFromWindows, IsUnknownWithoutNetsh) {
  // ADD_FAILURE does not leave the lambda, so it still has to return an outcome. An empty tool
  // path must give unknown without a call to the runner.
  ToolRunner never = [](const std::string&, const std::vector<std::string>&) {
    ADD_FAILURE() << "nothing to run";
    return platform::ToolOutcome{};
  };
  EXPECT_EQ(firewall_rules_state("", never), State::unknown);
}

}  // namespace
}  // namespace corvane::firewall
