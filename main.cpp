#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/config.hpp"
#include "receiver/headless.hpp"
#include "receiver/helper_modes.hpp"
#include "receiver/installer/firewall_command.hpp"
#include "receiver/instance_claim.hpp"
#include "receiver/platform/standard_streams.hpp"
#include "receiver/tray/tray_mode.hpp"
#include "receiver/updater/bootstrap.hpp"
#include "receiver/updater/command_line.hpp"

namespace {

bool has_headless_flag(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A windowed program: a console run writes to the console it was started
  // from, a tray run without streams to the null device.
  if (has_headless_flag(argc, argv)) {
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
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<int> helper = corvane::run_helper_modes(args);
    std::optional<int> firewall = corvane::installer::run_firewall_arguments(args, settings);
    if (helper || firewall) return std::max(helper.value_or(0), firewall.value_or(0));
  }

  // One receiver per user and data folder, claimed before the update hook
  // records this process in the pid file.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool headless = has_headless_flag(argc, argv);
  std::unique_ptr<corvane::platform::InstanceLock> instance;
  if (corvane::claims_instance(args)) {
    auto claim = corvane::claim_or_hand_over(args, headless);
    if (auto* status = std::get_if<int>(&claim)) return *status;
    instance = std::move(std::get<0>(claim));
  }

  corvane::update_bootstrap();

  const int status =
      headless ? corvane::run_headless(settings)
               : corvane::tray::run_with_tray(
                     settings, instance.get(),
                     !corvane::updater::has_argument(args, corvane::updater::BACKGROUND_ARG));
  corvane::remove_own_pid_file();
  return status;
}
