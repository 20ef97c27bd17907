/*
 * Does the update work of a program start, picking a path from the parsed arguments. Installer
 * events, and a staged program finishing an update, give a result that makes run_update_startup
 * end the process; an ordinary start waits if asked, settles an interrupted apply, clears
 * leftovers, records its process id and goes on. The paths meet through files: the pid file
 * written by one start tells a later uninstall which process to end, and the tidying leaves a
 * notice for take_update_notice.
 */
#include "receiver/updater/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "receiver/config.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/platform/sign_in.hpp"
#include "receiver/program_arguments.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/apply_recovery.hpp"
#include "receiver/updater/command_line.hpp"

namespace fs = std::filesystem;

namespace corvane::updater {
namespace {

log::Logger logger() { return log::get("receiver.updater.startup"); }

std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

// Whether `program` is this install's executable, or the copy of it that
// an update set aside while it ran, as the file system sees them (letter
// case, links). Any other program of the install folder is not the receiver.
bool is_install_executable(const fs::path& program, const InstallLayout& layout) {
  std::error_code ec;
  return fs::equivalent(program, layout.executable, ec) ||
         fs::equivalent(program, layout.install_dir / ASIDE_DIR / layout.executable_name(), ec);
}

std::optional<platform::ProcessId> read_pid_file(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // Reading one word skips the newline that write_pid_file adds. A missing or empty file gives
  // nullopt, which the caller takes as no receiver to stop.
  if (!in || !(in >> text)) return std::nullopt;
  return parse_process_id(text);
}

void remove_aside(const InstallLayout& layout) {
  std::error_code ec;
  fs::path aside = layout.install_dir / ASIDE_DIR;
  if (!fs::exists(aside, ec)) return;
  fs::remove_all(aside, ec);
  if (ec) {
    logger()->warn("Could not remove an earlier update's leftovers in {}: {}",
                   log::safe(utf8(aside)), log::safe(ec.message()));
  }
}

// Ends the receiver of this install that the pid file names, if it runs.
bool stop_running_receiver(const InstallLayout& layout, const StartupOptions& options) {
  fs::path pid_file = layout.data_dir / PID_FILE;
  std::optional<platform::ProcessId> pid = read_pid_file(pid_file);
  // True means that nothing stands in the way, not that a process was ended. The own id can appear
  // here when the system reused the number in a stale file; without the check the program could
  // end itself.
  if (!pid || *pid == platform::current_process_id()) return true;
  std::string program = platform::process_executable_path(*pid);
  // A stale file may name a process that reused the id: only this install's
  // receiver is ended.
  if (program.empty() || !is_install_executable(platform::path_from_utf8(program), layout)) {
    return true;
  }
  // The pid file is removed only once the process has ended. After a failure it stays, so that a
  // repeated uninstall can still find the receiver.
  if (!platform::end_process(*pid, options.stop_timeout)) {
    logger()->error("The running receiver (process {}) could not be stopped", *pid);
    return false;
  }
  std::error_code ec;
  fs::remove(pid_file, ec);
  return true;
}

// A failed step is noted in ok and the rest still runs, so an uninstall clears as much as it can.
// The receiver is stopped first because it may be running from the set-aside copy that
// remove_aside deletes.
StartupResult before_uninstall(const InstallLayout& layout, const StartupOptions& options) {
  bool ok = stop_running_receiver(layout, options);
  std::string error = platform::unregister_start_at_sign_in(SIGN_IN_NAME);
  if (!error.empty()) {
    logger()->error("Could not remove start at sign-in: {}", log::safe(error));
    ok = false;
  }
  remove_aside(layout);
  std::error_code ec;
  fs::remove_all(layout.install_dir / STAGED_DIR, ec);
  return ok ? StartupResult::event_done : StartupResult::event_failed;
}

StartupResult after_install(const ProgramArguments& args, const InstallLayout& layout) {
  std::error_code ec;
  fs::create_directories(layout.data_dir, ec);
  // When no error was reported but the path is something other than a folder, ec is empty and the
  // log says "not a folder" instead of a system message.
  if (ec || !fs::is_directory(layout.data_dir)) {
    logger()->error("Could not create the data folder {}: {}", log::safe(utf8(layout.data_dir)),
                    log::safe(ec ? ec.message() : "not a folder"));
    return StartupResult::event_failed;
  }
  // Installing without the option removes an earlier registration, so a reinstall can also turn
  // start at sign-in off. Both calls report success as an empty string.
  std::string error = args.start_at_sign_in
                          ? platform::register_start_at_sign_in(
                                SIGN_IN_NAME, utf8(layout.executable), BACKGROUND_ARG)
                          : platform::unregister_start_at_sign_in(SIGN_IN_NAME);
  if (!error.empty()) {
    logger()->error("Could not set start at sign-in: {}", log::safe(error));
    return StartupResult::event_failed;
  }
  return StartupResult::event_done;
}

void wait_for_replaced_program(platform::ProcessId pid, const StartupOptions& options) {
  if (pid == platform::current_process_id()) return;
  if (!platform::wait_for_process_exit(pid, options.wait_pid_timeout)) {
    logger()->warn("The program this update replaces (process {}) is still running", pid);
  }
}

// What an update left that nothing will use: a staged tree (rolled back
// or never applied), a download cut short.
void remove_leftovers(const InstallLayout& layout) {
  for (const fs::path& leftover :
       {layout.install_dir / STAGED_DIR, layout.updates_dir() / "downloads",
        layout.updates_dir() / "staged"}) {
    std::error_code ec;
    // symlink_status finds a link even when its target is gone, and remove_all deletes the link,
    // not what it points to. A failure is logged and the next leftover is still tried.
    if (!fs::exists(fs::symlink_status(leftover, ec))) continue;
    fs::remove_all(leftover, ec);
    if (ec) {
      logger()->warn("Could not remove an earlier update's leftovers in {}: {}",
                     log::safe(utf8(leftover)), log::safe(ec.message()));
    }
  }
}

void leave_notice(const InstallLayout& layout, const std::string& text) {
  try {
    platform::write_file_atomically(layout.updates_dir() / NOTICE_FILE, text);
  } catch (const std::exception& e) {
    logger()->warn("Could not keep the update notice: {}", log::safe(e.what()));
  }
}

void tidy_after_apply(const InstallLayout& layout) {
  try {
    // Recovery must come before the removals at the end, because it may need the files they
    // delete. An exception skips them for this start; the three normal outcomes, nothing included,
    // all reach them.
    switch (recover_interrupted_apply(layout)) {
      case Recovery::nothing: break;
      case Recovery::completed:
        logger()->warn("An interrupted update was completed");
        leave_notice(layout, std::string("\u2705 An interrupted update was completed: v") +
                                 config::VERSION + " is installed");
        break;
      case Recovery::rolled_back:
        logger()->warn("An interrupted update was rolled back");
        leave_notice(layout, std::string("\u26a0\ufe0f An interrupted update was undone: v") +
                                 config::VERSION + " runs as before");
        break;
    }
  } catch (const std::exception& e) {
    logger()->warn("An interrupted update could not be finished: {}", log::safe(e.what()));
    return;  // what was set aside may be needed yet
  }
  remove_aside(layout);
  remove_leftovers(layout);
}

// The staged program, started by the one it replaces: finishes the apply
// into the folder of `installed` and starts the program there, which undoes
// the update at its start when this could not finish it.
StartupResult finish_update(const std::vector<std::string>& args, const std::string& installed,
                            const InstallLayout& own) {
  fs::path executable = platform::path_from_utf8(installed);
  // Only a program of this one's name, which it replaces, is started.
  if (executable.is_relative() || executable.filename() != own.executable_name()) {
    logger()->error("The update to finish names no program of this name: {}", log::safe(installed));
    return StartupResult::event_failed;
  }
  InstallLayout target{executable.parent_path(), executable, own.data_dir};
  try {
    finish_handed_over_apply(target, own.executable);
  } catch (const ApplyError& e) {
    logger()->error("{}", log::safe(e.what()));
  }
  // The finish option has to go, or the installed program would take this branch again. The old
  // wait id is replaced by this process's: as process 57, "--wait-pid 41 --finish-update P X"
  // becomes "X --wait-pid 57". The installed program thus waits for this one before it clears
  // staged trees.
  std::vector<std::string> restart_args = without_wait_pid(without_option(args, FINISH_UPDATE_ARG));
  restart_args.push_back(WAIT_PID_ARG);
  restart_args.push_back(std::to_string(platform::current_process_id()));
  platform::StartOutcome outcome = platform::start_program(installed, restart_args);
  if (outcome.status != platform::StartStatus::started) {
    logger()->error("The updated program could not be started: {}", log::safe(outcome.error));
    return StartupResult::event_failed;
  }
  return StartupResult::event_done;
}

void write_pid_file(const InstallLayout& layout) {
  try {
    fs::create_directories(layout.data_dir);
    platform::write_file_atomically(layout.data_dir / PID_FILE,
                                    std::to_string(platform::current_process_id()) + "\n");
  } catch (const std::exception& e) {
    logger()->warn("Could not record the receiver's process id: {}", log::safe(e.what()));
  }
}

}  // namespace

StartupResult handle_startup(const std::vector<std::string>& args, const InstallLayout& layout,
                             const StartupOptions& options) {
  // The program checked its arguments before this step; anything else (a
  // test's own list) is read as far as it goes.
  ProgramArguments parsed;
  try {
    parsed = parse_program_arguments(args);
  } catch (const std::exception& e) {
    logger()->warn("Arguments not understood, no update step taken: {}", log::safe(e.what()));
    tidy_after_apply(layout);
    write_pid_file(layout);
    return StartupResult::go_on;
  }
  // Installer events return before write_pid_file, so an uninstall reads the running receiver's id
  // instead of overwriting it with its own.
  if (parsed.before_uninstall) return before_uninstall(layout, options);
  if (parsed.after_install) return after_install(parsed, layout);
  // The wait precedes the finishing and the tidying because both change files that the old program
  // may still be using.
  if (parsed.wait_pid) wait_for_replaced_program(*parsed.wait_pid, options);
  if (parsed.finish_update) return finish_update(args, *parsed.finish_update, layout);
  tidy_after_apply(layout);
  write_pid_file(layout);
  return StartupResult::go_on;
}

std::optional<std::string> take_update_notice(const InstallLayout& layout) {
  fs::path file = layout.updates_dir() / NOTICE_FILE;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Windows can refuse to delete a file that is still open, so the stream is closed first. If the
  // removal fails anyway, the error is dropped and the same notice is returned next time.
  in.close();
  std::error_code ec;
  fs::remove(file, ec);
  if (text.empty()) return std::nullopt;
  return text;
}

void run_update_startup() {
  StartupResult result = StartupResult::go_on;
  try {
    result = handle_startup(platform::command_line_arguments(), running_install_layout());
  } catch (const std::exception& e) {
    logger()->warn("Update start-up step failed (not fatal): {}", log::safe(e.what()));
    return;
  }
  if (result == StartupResult::go_on) return;
  // Besides the exit status, the log is the only account an event gives of an error, so it is
  // drained before the process ends.
  log::drain_logging();
  std::fflush(stdout);
  std::fflush(stderr);
  // Only the start-up thread runs this early.
  std::exit(result == StartupResult::event_done ? 0 : 1);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace corvane::updater
