// The program's command line: every spelling the installer, the updater and
// the start at sign-in use, the refusals, and what --help shows.
#include "receiver/program_arguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using Args = std::vector<std::string>;
using ::testing::HasSubstr;

TEST(ProgramArguments, EverySpellingSetsItsField) {
  struct Case {
    Args args;
    bool ProgramArguments::*field;
  } cases[] = {
      {{"--headless"}, &ProgramArguments::headless},
      {{"--background"}, &ProgramArguments::background},
      {{"--after-install"}, &ProgramArguments::after_install},
      {{"--after-install", "--start-at-sign-in"}, &ProgramArguments::start_at_sign_in},
      {{"--before-uninstall"}, &ProgramArguments::before_uninstall},
      {{"--allow-firewall"}, &ProgramArguments::allow_firewall},
      {{"--remove-firewall"}, &ProgramArguments::remove_firewall},
      {{"--allow-firewall", "--public"}, &ProgramArguments::public_networks},
      {{"--remove-firewall", "--dry-run"}, &ProgramArguments::dry_run},
      {{"--install-service"}, &ProgramArguments::install_service},
      {{"--remove-service"}, &ProgramArguments::remove_service},
      {{"--allow-firewall", "--install-service"}, &ProgramArguments::install_service},
      // Given twice, as a restart may hand an argument on.
      {{"--headless", "--headless"}, &ProgramArguments::headless},
  };
  for (const Case& c : cases) {
    const ProgramArguments parsed = parse_program_arguments(c.args);
    EXPECT_TRUE(parsed.*c.field) << ::testing::PrintToString(c.args);
    ProgramArguments expected;
    expected.*c.field = true;
    if (c.args.front() == "--after-install") expected.after_install = true;
    if (c.args.front() == "--allow-firewall") expected.allow_firewall = true;
    if (c.args.front() == "--remove-firewall") expected.remove_firewall = true;
    EXPECT_EQ(parsed.headless, expected.headless);
    EXPECT_EQ(parsed.after_install, expected.after_install);
    EXPECT_EQ(parsed.allow_firewall, expected.allow_firewall);
    EXPECT_EQ(parsed.public_networks, expected.public_networks);
  }
  const ProgramArguments none = parse_program_arguments({});
  EXPECT_FALSE(none.headless || none.background || none.is_installer_event() ||
               none.allow_firewall || none.remove_firewall || none.wait_pid || none.finish_update);
}

// The updater's restart: the program to start, then the other arguments,
// then the id of the process it waits for.
TEST(ProgramArguments, TheUpdatersRestartArguments) {
  const ProgramArguments parsed =
      parse_program_arguments({"--finish-update", "C:\\Program Files\\Corvane\\corvane.exe",
                               "--headless", "--wait-pid", "4294967295"});
  EXPECT_EQ(parsed.finish_update, "C:\\Program Files\\Corvane\\corvane.exe");
  EXPECT_TRUE(parsed.headless);
  EXPECT_EQ(parsed.wait_pid, 4294967295u);
  EXPECT_EQ(parse_program_arguments({"--wait-pid", "1", "--wait-pid", "2"}).wait_pid, 2u);
  EXPECT_EQ(parse_program_arguments({"--wait-pid=123"}).wait_pid, 123u);
}

// The service's command line as it is registered, and the helper it starts.
TEST(ProgramArguments, TheSystemHelpersRuns) {
  const char* folder = "C:\\Users\\Ana Lopez\\AppData\\Local\\Programs\\Corvane";
  const ProgramArguments service =
      parse_program_arguments({"--service", "--client-folder", folder});
  EXPECT_TRUE(service.service);
  EXPECT_FALSE(service.input_helper);
  EXPECT_EQ(service.client_folder, folder);
  const ProgramArguments helper =
      parse_program_arguments({"--input-helper", "--client-folder", folder});
  EXPECT_TRUE(helper.input_helper);
  EXPECT_EQ(helper.client_folder, folder);
  EXPECT_FALSE(parse_program_arguments({"--service"}).client_folder);
  EXPECT_THROW(parse_program_arguments({"--service", "--client-folder"}), ArgumentError);
}

TEST(ProgramArguments, RefusalsNameWhatWasWrong) {
  struct Case {
    Args args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},
      {{"--ALLOW-FIREWALL"}, "--ALLOW-FIREWALL"},
      {{"--public=yes"}, "public"},
      {{"--wait-pid"}, "--wait-pid"},
      {{"--wait-pid", "12x"}, "not a process id: 12x"},
      {{"--wait-pid", "0"}, "not a process id: 0"},
      {{"--wait-pid", "-5"}, "-5"},
      {{"--wait-pid", "99999999999"}, "not a process id: 99999999999"},
      {{"--finish-update"}, "--finish-update"},
  };
  for (const Case& c : cases) {
    try {
      parse_program_arguments(c.args);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.args);
    } catch (const ArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says)) << ::testing::PrintToString(c.args);
    }
    const ArgumentsOutcome outcome = read_program_arguments(c.args);
    EXPECT_FALSE(outcome.arguments);
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("--help"));
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(ProgramArguments, HelpListsEveryArgumentWithTheInstallerEvents) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--headless", "--help"}}) {
    const ArgumentsOutcome outcome = read_program_arguments(args);
    EXPECT_FALSE(outcome.arguments);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, program_help());
  }
  const std::string help = program_help();
  for (const char* word : {"--headless",
                           "--background",
                           "Installer events",
                           "--after-install",
                           "--start-at-sign-in",
                           "--before-uninstall",
                           "--allow-firewall",
                           "--remove-firewall",
                           "--public",
                           "--dry-run",
                           "Updates",
                           "--wait-pid PID",
                           "--finish-update PROGRAM",
                           "System helper",
                           "--install-service",
                           "--remove-service",
                           "--service",
                           "--input-helper",
                           "--client-folder FOLDER",
                           "--help"}) {
    EXPECT_THAT(help, HasSubstr(word));
  }
}

TEST(ProcessId, DecimalFromOneToTheLargestThirtyTwoBitValue) {
  EXPECT_EQ(parse_process_id("1"), 1u);
  EXPECT_EQ(parse_process_id("4294967295"), 4294967295u);
  for (const char* text : {"", "0", "4294967296", "12x", "+5", " 5", "99999999999"}) {
    EXPECT_FALSE(parse_process_id(text)) << text;
  }
}

}  // namespace
}  // namespace corvane
