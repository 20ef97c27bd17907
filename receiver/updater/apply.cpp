#include "receiver/updater/apply.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/move_path.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/updater/apply_marker.hpp"
#include "receiver/updater/command_line.hpp"

namespace fs = std::filesystem;

namespace corvane::updater {
namespace {

log::Logger logger() { return log::get("receiver.updater.apply"); }

std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The changes made so far, to be undone in reverse when a later one fails.
class MoveJournal {
 public:
  void move(const fs::path& from, const fs::path& to) {
    platform::move_path(from, to);
    _done.push_back({Kind::move, from, to, {}});
  }
  // A second name (or a copy) `to` of the file `from`, which stays.
  void keep(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) {
      fs::copy_file(from, to);
      platform::sync_file(to);
    }
    _done.push_back({Kind::keep, from, to, {}});
  }
  // `from` renamed over `to` in one step; `kept` holds what `to` was.
  bool replace(const fs::path& from, const fs::path& to, const fs::path& kept) {
    std::error_code ec;
    if (!platform::replace_path(from, to, ec)) {
      logger()->info("The running program cannot be replaced ({}); it hands over to the new one",
                     log::safe(ec.message()));
      return false;
    }
    _done.push_back({Kind::replace, from, to, kept});
    return true;
  }
  // Throws std::filesystem::filesystem_error when a change cannot be undone.
  void undo() {
    while (!_done.empty()) {
      const Change& c = _done.back();
      switch (c.kind) {
        case Kind::move: platform::move_path(c.to, c.from); break;
        case Kind::keep: {
          // Windows refuses while the name's file runs: the next start
          // removes it with the rest of what was set aside.
          std::error_code ec;
          fs::remove(c.to, ec);
          break;
        }
        case Kind::replace: {
          // The kept old program renamed back over the new one in one step
          // (the new one is downloaded again for another try).
          std::error_code ec;
          if (!platform::replace_path(c.kept, c.to, ec)) {
            platform::move_path(c.to, c.from);
            platform::move_path(c.kept, c.to);
          }
          break;
        }
      }
      _done.pop_back();
    }
  }

 private:
  enum class Kind { move, keep, replace };
  struct Change {
    Kind kind;
    fs::path from;
    fs::path to;
    fs::path kept;
  };
  std::vector<Change> _done;
};

// The entries of the staging tree, the executable last.
std::vector<fs::path> staged_items(const fs::path& staging, const fs::path& executable_name) {
  std::vector<fs::path> items;
  for (const fs::directory_entry& entry : fs::directory_iterator(staging)) {
    fs::path name = entry.path().filename();
    if (name != executable_name) items.push_back(name);
  }
  std::sort(items.begin(), items.end());
  items.push_back(executable_name);
  return items;
}

void check_staging(const fs::path& staging, const InstallLayout& layout) {
  std::error_code ec;
  if (!fs::is_regular_file(staging / layout.executable_name(), ec) ||
      !fs::is_directory(staging / "controller", ec)) {
    throw ApplyError("The downloaded update is incomplete (" + utf8(staging) +
                     " lacks the program or its controller folder)");
  }
  if (!fs::is_directory(layout.install_dir, ec)) {
    throw ApplyError("The install folder " + utf8(layout.install_dir) + " does not exist");
  }
}

// Clears what an earlier apply set aside and makes the aside folder afresh.
void prepare_aside(const fs::path& aside) {
  std::error_code ec;
  fs::remove_all(aside, ec);
  if (!ec) fs::create_directory(aside, ec);
  if (ec) {
    throw ApplyError("The install folder cannot take the update (" + utf8(aside) + ": " +
                     ec.message() + ")");
  }
}

void make_executable(const fs::path& program) {
  std::error_code ec;
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

void remove_marker(const InstallLayout& layout) {
  std::error_code ec;
  fs::remove(layout.updates_dir() / APPLY_MARKER, ec);
}

// Undoes the moves and removes the marker; the old version is in place
// again. When that fails the marker stays, and the next start finishes.
[[noreturn]] void undo_and_throw(MoveJournal& journal, const InstallLayout& layout,
                                 const std::string& reason) {
  try {
    journal.undo();
  } catch (const fs::filesystem_error& e) {
    logger()->error("Undoing the update failed: {}", log::safe(e.what()));
    throw ApplyError("The update could not be applied (" + reason +
                     ") nor undone; the next start finishes it");
  }
  remove_marker(layout);
  throw ApplyError("The update could not be applied: " + reason);
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return end == f.end();
}

// The staging tree on the install folder's file system, where renames
// reach: the tree itself when it lies in the install folder, otherwise a
// copy in ".update-new" there, its files flushed to disk.
fs::path staging_in_install(const fs::path& staging, const InstallLayout& layout) {
  if (lies_within(staging, layout.install_dir)) return staging;
  fs::path copy = layout.install_dir / STAGED_DIR / staging.filename();
  std::error_code ec;
  fs::remove_all(copy, ec);
  try {
    fs::create_directories(copy.parent_path());
    fs::copy(staging, copy, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
      if (entry.is_regular_file()) platform::sync_file(entry.path());
    }
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(copy, ec);
    throw ApplyError("The update could not be copied into the install folder (" +
                     e.code().message() + ")");
  }
  logger()->info("Staged update copied into {}", log::safe(utf8(copy)));
  return copy;
}

// How move_in treats the program: replaced in one step or left staged for
// the staged program to finish (see finish_handed_over_apply).
enum class Swap { one_step, hand_over, hand_over_if_refused };

struct MovedIn {
  MoveJournal journal;
  ApplyMarker marker;
  bool handed_over = false;  // the program is still staged, the old one kept aside
  int steps = 0;
};

// Writes the marker and makes the moves; the marker stays. Every moment a
// complete program is at the executable's path: the old one is kept aside
// under a second name and the new one renamed over it in one step, or, to
// hand over, left staged.
MovedIn move_in(fs::path& staging, const InstallLayout& layout, const ApplyStepHook& after_step,
                Swap swap) {
  check_staging(staging, layout);
  staging = staging_in_install(staging, layout);
  fs::path aside = layout.install_dir / ASIDE_DIR;
  prepare_aside(aside);
  MovedIn done;
  done.marker = ApplyMarker{layout.install_dir, staging, {}};
  try {
    done.marker.items = staged_items(staging, layout.executable_name());
    write_apply_marker(layout.updates_dir() / APPLY_MARKER, done.marker);
  } catch (const fs::filesystem_error& e) {
    throw ApplyError(std::string("The update could not be prepared: ") + e.what());
  }
  MoveJournal& journal = done.journal;
  auto stepped = [&] {
    ++done.steps;
    if (after_step) after_step(done.steps);
  };
  try {
    for (const fs::path& item : done.marker.items) {
      fs::path installed = layout.install_dir / item;
      if (item == layout.executable_name() && fs::is_regular_file(installed)) {
        journal.keep(installed, aside / item);
        stepped();
        if (swap != Swap::hand_over && journal.replace(staging / item, installed, aside / item)) {
          stepped();
          continue;
        }
        if (swap == Swap::one_step) {
          throw fs::filesystem_error("cannot replace the program", staging / item, installed,
                                     std::make_error_code(std::errc::text_file_busy));
        }
        done.handed_over = true;
        continue;
      }
      if (present(installed)) {
        journal.move(installed, aside / item);
        stepped();
      }
      journal.move(staging / item, installed);
      stepped();
    }
  } catch (const fs::filesystem_error& e) {
    undo_and_throw(journal, layout, e.what());
  }
  make_executable(layout.install_dir / layout.executable_name());
  return done;
}

void remove_staging(const fs::path& staging) {
  std::error_code ec;
  fs::remove_all(staging, ec);
}

// The staged program renamed over the installed one, whose process has
// ended; then the marker and the staging tree go.
void finish_in_place(const ApplyMarker& marker, const InstallLayout& layout,
                     const ApplyStepHook& after_step, int& step) {
  fs::path staged = marker.staging / layout.executable_name();
  std::error_code ec;
  if (!platform::replace_path(staged, layout.executable, ec)) {
    throw ApplyError("The new program could not take the old one's place (" + ec.message() +
                     "); the next start undoes the update");
  }
  if (after_step) after_step(++step);
  make_executable(layout.executable);
  remove_marker(layout);
  if (after_step) after_step(++step);
  remove_staging(marker.staging);
}

Swap swap_for(ProgramSwap swap) {
  return swap == ProgramSwap::hand_over ? Swap::hand_over : Swap::one_step;
}

[[noreturn]] void end_for_restart(const std::function<void()>& before_exit) {
  if (before_exit) {
    try {
      before_exit();
    } catch (const std::exception& e) {
      logger()->warn("Before the restart: {}", log::safe(e.what()));
    }
  }
  log::drain_logging();
  std::fflush(stdout);
  std::fflush(stderr);
  // Ends at once: no static destructor runs while other threads still work.
  std::_Exit(0);
}

}  // namespace

void install_staged(const fs::path& staging, const InstallLayout& layout,
                    const ApplyStepHook& after_step, ProgramSwap swap) {
  fs::path in_place = staging;
  MovedIn done = move_in(in_place, layout, after_step, swap_for(swap));
  if (done.handed_over) {
    // Where the staged program would start and the applying one end.
    if (after_step) after_step(++done.steps);
    finish_in_place(done.marker, layout, after_step, done.steps);
  } else {
    remove_marker(layout);
    remove_staging(in_place);
  }
  if (in_place != staging) remove_staging(staging);
  logger()->info("Update installed into {}", log::safe(utf8(layout.install_dir)));
}

void finish_handed_over_apply(const InstallLayout& layout, const fs::path& staged_program) {
  std::optional<ApplyMarker> marker;
  try {
    marker = read_apply_marker(layout.updates_dir() / APPLY_MARKER);
  } catch (const std::exception& e) {
    throw ApplyError(std::string("The update to finish is unreadable: ") + e.what());
  }
  std::error_code ec;
  // Only the apply that started this very program is finished, into the
  // folder it names.
  if (!marker || marker->items.back() != layout.executable_name() ||
      !fs::equivalent(marker->install_dir, layout.install_dir, ec) ||
      !fs::equivalent(marker->staging / layout.executable_name(), staged_program, ec)) {
    throw ApplyError("There is no update of " + utf8(layout.executable) + " to finish from " +
                     utf8(staged_program));
  }
  int step = 0;
  finish_in_place(*marker, layout, {}, step);
  logger()->info("Update installed into {}", log::safe(utf8(layout.install_dir)));
}

void apply_and_restart(const fs::path& staging, const InstallLayout& layout,
                       const std::vector<std::string>& args,
                       const std::function<void()>& before_exit) {
  fs::path in_place = staging;
  MovedIn done = move_in(in_place, layout, {}, Swap::hand_over_if_refused);
  std::string pid = std::to_string(platform::current_process_id());
  if (done.handed_over) {
    // The marker and the staged program stay: it finishes once this
    // process has ended.
    std::vector<std::string> finish_args = {FINISH_UPDATE_ARG, utf8(layout.executable),
                                            WAIT_PID_ARG, pid};
    finish_args.insert(finish_args.end(), args.begin(), args.end());
    fs::path staged = in_place / layout.executable_name();
    platform::StartOutcome outcome = platform::start_program(utf8(staged), finish_args);
    if (outcome.status != platform::StartStatus::started) {
      undo_and_throw(done.journal, layout,
                     "the new version could not be started: " + outcome.error);
    }
    logger()->info("Update staged; the new version finishes it once this one has ended");
    end_for_restart(before_exit);
  }
  std::vector<std::string> restart_args = args;
  restart_args.push_back(WAIT_PID_ARG);
  restart_args.push_back(pid);
  fs::path program = layout.install_dir / layout.executable_name();
  platform::StartOutcome outcome = platform::start_program(utf8(program), restart_args);
  if (outcome.status != platform::StartStatus::started) {
    undo_and_throw(done.journal, layout, "the new version could not be started: " + outcome.error);
  }
  remove_marker(layout);
  remove_staging(in_place);
  if (in_place != staging) remove_staging(staging);
  logger()->info("Update installed; the new version starts");
  end_for_restart(before_exit);
}

void apply_and_restart(const fs::path& staging, const std::function<void()>& before_exit) {
  InstallLayout layout;
  try {
    layout = running_install_layout();
  } catch (const std::exception& e) {
    throw ApplyError(std::string("The install folder cannot be found: ") + e.what());
  }
  apply_and_restart(staging, layout, without_wait_pid(platform::command_line_arguments()),
                    before_exit);
}

}  // namespace corvane::updater
