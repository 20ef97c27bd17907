#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/config.hpp"
#include "receiver/firewall/command.hpp"
#include "receiver/headless.hpp"
#include "receiver/helper_modes.hpp"
#include "receiver/instance_claim.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/platform/standard_streams.hpp"
#include "receiver/program_arguments.hpp"
#include "receiver/tray/tray_mode.hpp"
#include "receiver/updater/bootstrap.hpp"

int main() {
  // The arguments come first: --help and a mistyped argument end the run
  // here, before any step that acts.
  corvane::ArgumentsOutcome read =
      corvane::read_program_arguments(corvane::platform::command_line_arguments());
  if (!read.arguments) {
    // A windowed program: what it says goes to the console it was started from.
    corvane::platform::attach_parent_console();
    std::fputs(read.out.c_str(), stdout);
    std::fputs(read.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return read.exit_status;
  }
  const corvane::ProgramArguments& args = *read.arguments;

  // A console run writes to the console it was started from, a tray run
  // without streams to the null device.
  if (args.headless) {
    corvane::platform::attach_parent_console();
  } else {
    corvane::platform::discard_missing_standard_streams();
  }

  corvane::config::Settings settings;
  try {
    settings = corvane::config::read_settings();
  } catch (const corvane::config::SettingsError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }

  // The installer's elevated step runs the program for the firewall rules
  // and, when chosen, the system helper's registration (one elevation for
  // both); the helper's own runs come here too. Nothing else, not even the
  // update hook, runs with those rights.
  {
    std::optional<int> helper = corvane::run_helper_modes(args);
    std::optional<int> firewall = corvane::firewall::run_firewall_arguments(args, settings);
    if (helper || firewall) return std::max(helper.value_or(0), firewall.value_or(0));
  }

  // One receiver per user and data folder, claimed before the update hook
  // records this process in the pid file. Installer events claim nothing.
  std::unique_ptr<corvane::platform::InstanceLock> instance;
  if (!args.is_installer_event()) {
    auto claim = corvane::claim_or_hand_over(args);
    if (auto* status = std::get_if<int>(&claim)) return *status;
    instance = std::move(std::get<0>(claim));
  }

  corvane::update_bootstrap();

  const int status = args.headless
                         ? corvane::run_headless(settings)
                         : corvane::tray::run_with_tray(settings, instance.get(), !args.background);
  corvane::remove_own_pid_file();
  return status;
}
