// The firewall step's netsh commands: what a dry run prints, what a real run
// does when netsh fails, and the program's own handling of the arguments.
#include "receiver/firewall/command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "receiver/platform/processes.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::firewall {
namespace {

using ::testing::HasSubstr;

const std::string NETSH = R"(C:\Windows\system32\netsh.exe)";
const std::string PROGRAM = R"(C:\Users\Ann Lee\AppData\Local\Programs\Corvane\corvane.exe)";

struct Outcome {
  int status = -1;
  std::string out, err;
  std::vector<std::vector<std::string>> ran;  // netsh's arguments, per run
};

// Runs the request against a netsh that answers each command with the next
// status of `statuses` (0 when they run out).
Outcome run(const std::vector<std::string>& args, std::vector<int> statuses = {},
            FirewallSetup setup = {PROGRAM, 8765, 8766}, bool netsh_runs = true) {
  Outcome result;
  std::size_t next = 0;
  ToolRunner runner = [&](const std::string& program, const std::vector<std::string>& netsh_args) {
    EXPECT_EQ(program, NETSH);
    result.ran.push_back(netsh_args);
    if (!netsh_runs) return platform::ToolOutcome{false, 0, "no such file"};
    int status = next < statuses.size() ? statuses[next++] : 0;
    return platform::ToolOutcome{true, status, ""};
  };
  auto request = firewall_request(parse_program_arguments(args));
  EXPECT_TRUE(request);
  std::ostringstream out, err;
  result.status = run_firewall_request(*request, setup, NETSH, runner, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

const std::string DELETE_LINES =
    R"x(C:\Windows\system32\netsh.exe advfirewall firewall delete rule "name=Corvane (phones, TCP)")x"
    "\n"
    R"x(C:\Windows\system32\netsh.exe advfirewall firewall delete rule "name=Corvane (discovery, UDP)")x"
    "\n";

std::string add_lines(const std::string& profiles) {
  return R"x(C:\Windows\system32\netsh.exe advfirewall firewall add rule "name=Corvane (phones, TCP)" )x"
         R"x(dir=in action=allow "program=C:\Users\Ann Lee\AppData\Local\Programs\Corvane\corvane.exe" )x"
         R"x(enable=yes protocol=TCP localport=8765 remoteip=localsubnet profile=)x" +
         profiles + "\n" +
         R"x(C:\Windows\system32\netsh.exe advfirewall firewall add rule "name=Corvane (discovery, UDP)" )x"
         R"x(dir=in action=allow "program=C:\Users\Ann Lee\AppData\Local\Programs\Corvane\corvane.exe" )x"
         R"x(enable=yes protocol=UDP localport=8766 remoteip=localsubnet profile=)x" +
         profiles + "\n";
}

TEST(FirewallDryRun, AllowReplacesBothRulesForPrivateAndDomainNetworks) {
  Outcome r = run({"--allow-firewall", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DELETE_LINES + add_lines("private,domain"));
  EXPECT_TRUE(r.ran.empty());
}

TEST(FirewallDryRun, PublicNetworksOnlyWhenAsked) {
  Outcome r = run({"--dry-run", "--public", "--allow-firewall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DELETE_LINES + add_lines("private,domain,public"));
}

TEST(FirewallDryRun, RemoveDeletesBothRulesByNameWhateverThePorts) {
  Outcome r = run({"--remove-firewall", "--dry-run"}, {}, {PROGRAM, 0, 99999});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, DELETE_LINES);
}

TEST(FirewallRun, RunsTheDryRunsCommandsAndIgnoresMissingRulesOnDelete) {
  Outcome dry = run({"--allow-firewall", "--dry-run"});
  Outcome real = run({"--allow-firewall"}, {1, 1, 0, 0});  // nothing to delete yet
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(real.out.empty());
  std::string ran;
  for (const auto& args : real.ran) {
    std::vector<std::string> argv{NETSH};
    argv.insert(argv.end(), args.begin(), args.end());
    ran += platform::windows_command_line(argv) + "\n";
  }
  EXPECT_EQ(ran, dry.out);
}

TEST(FirewallRun, AFailedAddStopsWithStatusOne) {
  Outcome r = run({"--allow-firewall"}, {0, 0, 5});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ran.size(), 3u);
  EXPECT_THAT(r.err, HasSubstr("netsh failed (status 5)"));
  EXPECT_THAT(r.err, HasSubstr("protocol=TCP"));
}

TEST(FirewallRun, NetshThatCannotRunIsStatusTwo) {
  Outcome r = run({"--remove-firewall"}, {}, {PROGRAM, 8765, 8766}, /*netsh_runs=*/false);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("no such file"));
}

struct RefusedCase {
  const char* label;
  std::vector<std::string> args;
  FirewallSetup setup;
  const char* message;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }
};

class FirewallRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FirewallRefused, RunsNothingAndSaysWhy) {
  Outcome r = run(GetParam().args, {}, GetParam().setup);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  EXPECT_TRUE(r.ran.empty());
  EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirewallRefused,
    ::testing::Values(
        RefusedCase{
            "BothActions", {"--allow-firewall", "--remove-firewall"}, {PROGRAM, 1, 2}, "not both"},
        RefusedCase{"PortZero", {"--allow-firewall"}, {PROGRAM, 0, 8766}, "port 0 is not"},
        RefusedCase{"PortAboveRange",
                    {"--allow-firewall"},
                    {PROGRAM, 8765, 65536},
                    "discovery port 65536 is not"},
        RefusedCase{"NegativePort",
                    {"--allow-firewall", "--dry-run"},
                    {PROGRAM, -8765, 8766},
                    "port -8765 is not"},
        RefusedCase{"NoProgramPath", {"--allow-firewall"}, {"", 8765, 8766}, "path is unknown"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FirewallRequest, OnlyTheFirewallEventsAskForIt) {
  EXPECT_FALSE(firewall_request(parse_program_arguments({"--headless", "--public", "--dry-run"})));
  auto request = firewall_request(parse_program_arguments({"--headless", "--allow-firewall"}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->action, FirewallRequest::Action::allow);
  EXPECT_FALSE(request->include_public);
  EXPECT_FALSE(request->dry_run);
}

// The receiver binary itself: the step runs before anything else and ends
// the process; away from Windows only a dry run does anything.
TEST(FirewallArguments, TheProgramPrintsItsOwnRulesAndEnds) {
  testing::ProcessOptions options;
  options.args = {"--allow-firewall", "--dry-run", "--headless"};
  options.env["CORVANE_PORT"] = "9_001";
  options.env["CORVANE_DISCOVERY_PORT"] = "9002";
  testing::ReceiverProcess dry(options, /*wait_listening=*/false);
  ASSERT_EQ(dry.wait_exit(), 0) << dry.stderr_text();
  std::string out = dry.stdout_text();
  EXPECT_THAT(out, HasSubstr("netsh.exe advfirewall firewall add rule"));
  EXPECT_THAT(out, HasSubstr("protocol=TCP localport=9001 "));
  EXPECT_THAT(out, HasSubstr("protocol=UDP localport=9002 "));
  EXPECT_THAT(out, HasSubstr("program=" + std::string(corvane::testing::built_receiver())));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Pairing code")));

  options.args = {"--remove-firewall"};
  testing::ReceiverProcess real(options, /*wait_listening=*/false);
  EXPECT_EQ(real.wait_exit(), 2);
  EXPECT_THAT(real.stderr_text(), HasSubstr("Windows only"));
}

}  // namespace
}  // namespace corvane::firewall
