#include "receiver/program_arguments.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "receiver/config.hpp"
#include "receiver/platform/input_helper.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/command_line.hpp"

namespace corvane {
namespace {

constexpr const char* PROGRAM_NAME = "corvane";
constexpr const char* INSTALLER_GROUP = "Installer events (the run handles the event and ends)";
constexpr const char* HELPER_GROUP =
    "System helper (Windows: administrator windows and the sign-in screen)";
constexpr const char* UPDATE_GROUP = "Updates (the updater's restart of the updated program)";

// The app with every argument bound to `into`; `wait_pid` takes the text of
// --wait-pid, checked as a process id.
std::unique_ptr<CLI::App> make_app(ProgramArguments& into, std::string& wait_pid,
                                   std::string& finish_update, std::string& client_folder) {
  auto app = std::make_unique<CLI::App>(
      std::string(config::APP_NAME) +
          ": turns a phone into a remote control for this PC. Without arguments it runs in the "
          "tray; the phone opens the address the window shows.",
      PROGRAM_NAME);
  // Flags take no value ("--public=yes" is refused); a repeated option takes
  // its last value.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->option_defaults()->disable_flag_override();
  app->add_flag("--headless", into.headless,
                "Run in this console instead of the tray: the pairing code and the log are "
                "printed here");
  app->add_flag(updater::BACKGROUND_ARG, into.background,
                "Start in the tray without showing the window (the start at sign-in)");

  app->add_flag(updater::AFTER_INSTALL_ARG, into.after_install,
                "Create the data folder and register or remove the start at sign-in")
      ->group(INSTALLER_GROUP);
  app->add_flag(updater::START_AT_SIGN_IN_ARG, into.start_at_sign_in,
                "With --after-install: start the receiver at sign-in")
      ->group(INSTALLER_GROUP);
  app->add_flag(updater::BEFORE_UNINSTALL_ARG, into.before_uninstall,
                "End the running receiver and remove the start at sign-in")
      ->group(INSTALLER_GROUP);
  app->add_flag("--allow-firewall", into.allow_firewall,
                "Add the inbound firewall rules for the receiver's ports (run elevated)")
      ->group(INSTALLER_GROUP);
  app->add_flag("--remove-firewall", into.remove_firewall, "Delete the firewall rules")
      ->group(INSTALLER_GROUP);
  app->add_flag("--public", into.public_networks,
                "With --allow-firewall: allow public networks as well")
      ->group(INSTALLER_GROUP);
  app->add_flag("--dry-run", into.dry_run,
                "With a firewall event: print the netsh command lines instead of running them")
      ->group(INSTALLER_GROUP);

  app->add_flag(platform::INSTALL_SERVICE_ARG, into.install_service,
                "Install and start the system helper's service (run elevated)")
      ->group(HELPER_GROUP);
  app->add_flag(platform::REMOVE_SERVICE_ARG, into.remove_service,
                "Stop and remove the system helper's service (run elevated)")
      ->group(HELPER_GROUP);
  app->add_flag(platform::SERVICE_MODE_ARG, into.service,
                "Run as the system helper's service (the service manager starts it)")
      ->group(HELPER_GROUP);
  app->add_flag(platform::HELPER_MODE_ARG, into.input_helper,
                "Run as the input helper in the user's session (the service starts it)")
      ->group(HELPER_GROUP);
  app->add_option(platform::CLIENT_FOLDER_ARG, client_folder,
                  "With --service or --input-helper: the folder of the programs it serves")
      ->type_name("FOLDER")
      ->group(HELPER_GROUP);

  app->add_option(updater::WAIT_PID_ARG, wait_pid,
                  "Wait (a while) for the program with this process id to end first")
      ->type_name("PID")
      ->check([](const std::string& text) {
        return parse_process_id(text) ? std::string() : "not a process id: " + text;
      })
      ->group(UPDATE_GROUP);
  app->add_option(updater::FINISH_UPDATE_ARG, finish_update,
                  "Finish the update staged here and start PROGRAM with the other arguments")
      ->type_name("PROGRAM")
      ->group(UPDATE_GROUP);
  return app;
}

}  // namespace

std::optional<platform::ProcessId> parse_process_id(std::string_view text) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(std::string(text));
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<platform::ProcessId>(value);
}

ProgramArguments parse_program_arguments(const std::vector<std::string>& args) {
  ProgramArguments parsed;
  std::string wait_pid, finish_update, client_folder;
  auto app = make_app(parsed, wait_pid, finish_update, client_folder);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    throw;
  } catch (const CLI::ParseError& e) {
    throw ArgumentError(e.what());
  }
  if (app->count(updater::WAIT_PID_ARG) > 0) parsed.wait_pid = parse_process_id(wait_pid);
  if (app->count(updater::FINISH_UPDATE_ARG) > 0) parsed.finish_update = finish_update;
  if (app->count(platform::CLIENT_FOLDER_ARG) > 0) parsed.client_folder = client_folder;
  return parsed;
}

std::string program_help() {
  ProgramArguments unused;
  std::string wait_pid, finish_update, client_folder;
  return make_app(unused, wait_pid, finish_update, client_folder)->help();
}

ArgumentsOutcome read_program_arguments(const std::vector<std::string>& args) {
  ArgumentsOutcome outcome;
  try {
    outcome.arguments = parse_program_arguments(args);
  } catch (const CLI::CallForHelp&) {
    outcome.exit_status = 0;
    outcome.out = program_help();
  } catch (const ArgumentError& e) {
    outcome.exit_status = 2;
    outcome.err = std::string(e.what()) + "\nRun with --help for the arguments.\n";
  }
  return outcome;
}

}  // namespace corvane
