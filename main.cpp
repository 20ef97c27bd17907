#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/config.hpp"
#include "receiver/headless.hpp"
#include "receiver/installer/firewall_command.hpp"
#include "receiver/platform/standard_streams.hpp"
#include "receiver/tray/tray_mode.hpp"
#include "receiver/updater/bootstrap.hpp"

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

  // The installer's firewall step runs the program elevated for the rules
  // alone: nothing else, not even the update hook, runs with those rights.
  if (auto status = corvane::installer::run_firewall_arguments(
          std::vector<std::string>(argv + 1, argv + argc), settings)) {
    return *status;
  }

  corvane::update_bootstrap();

  if (has_headless_flag(argc, argv)) return corvane::run_headless(settings);
  return corvane::tray::run_with_tray(settings);
}
