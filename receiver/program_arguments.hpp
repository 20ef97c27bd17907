#pragma once
// The program's command line, read in one place. The installer, the
// updater and the start at sign-in run the program with these arguments;
// `--help` lists them all.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/platform/process_control.hpp"

namespace corvane {

struct ProgramArguments {
  bool headless = false;    // --headless: the console mode
  bool background = false;  // --background: tray mode without showing the window

  // Installer events: the run handles the event and ends.
  bool after_install = false;     // --after-install
  bool start_at_sign_in = false;  // --start-at-sign-in, with --after-install
  bool before_uninstall = false;  // --before-uninstall
  bool allow_firewall = false;    // --allow-firewall
  bool remove_firewall = false;   // --remove-firewall
  bool public_networks = false;   // --public, with --allow-firewall
  bool dry_run = false;           // --dry-run, with either firewall event

  // The optional system helper: the service's runs and its registration.
  bool input_helper = false;                 // --input-helper: the helper in the user's session
  bool service = false;                      // --service: the service itself
  bool install_service = false;              // --install-service (run elevated)
  bool remove_service = false;               // --remove-service (run elevated)
  std::optional<std::string> client_folder;  // --client-folder FOLDER

  // Updates: the restart of the updated program.
  std::optional<platform::ProcessId> wait_pid;  // --wait-pid PID
  std::optional<std::string> finish_update;     // --finish-update PROGRAM

  // An installer event runs beside the receiver and claims nothing.
  bool is_installer_event() const { return after_install || before_uninstall; }
};

// Arguments that are not the program's, or an option without its value.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name; throws ArgumentError with
// a message for the user. An option given twice takes the last value.
ProgramArguments parse_program_arguments(const std::vector<std::string>& args);

// What `--help` prints: every argument, grouped, with what it does.
std::string program_help();

// What the program does with its arguments before anything else: nullopt
// to go on; otherwise the exit status of a run that ends here (0 after
// printing the help to `out`, 2 after printing the error to `err`).
struct ArgumentsOutcome {
  std::optional<ProgramArguments> arguments;
  int exit_status = 0;
  std::string out;
  std::string err;
};
ArgumentsOutcome read_program_arguments(const std::vector<std::string>& args);

// A process id in decimal, 1 to 2^32 - 1; nullopt for anything else.
std::optional<platform::ProcessId> parse_process_id(std::string_view text);

}  // namespace corvane
