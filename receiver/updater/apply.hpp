#pragma once
// Applying an unpacked update to the install folder and restarting into it.
//
// A staging tree holds the new install folder's content: the executable
// under the same file name as the installed one, and controller/. A tree
// outside the install folder is first copied into ".update-new/" there, so
// that every later step is a rename within one file system. Applying writes
// a marker ("updates/apply.json" in the data folder) before the first
// move; controller/ is renamed aside (into ".update-old/" in the install
// folder) and the staged one moved in; the installed executable gets a
// second name in ".update-old/" and the staged one is renamed over it in
// one step, so a program is at the executable's path at every moment.
// Where the system will not replace a running program (Windows), the
// running one hands over instead: it starts the staged program from the
// staging tree with "--finish-update <installed executable>" and ends; the
// staged program waits for it to end, renames itself over the installed
// one in one step, removes the marker and starts the installed program.
// Every moment one complete version exists, and the marker tells the next
// start which to finish (see startup.hpp). devices.json and apps.json are
// never touched.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "receiver/updater/install_layout.hpp"

namespace corvane::updater {

// The marker's file name in InstallLayout::updates_dir().
inline constexpr const char* APPLY_MARKER = "apply.json";
// The folder in the install folder that holds what an apply moved aside.
inline constexpr const char* ASIDE_DIR = ".update-old";
// The folder in the install folder that holds staged updates, on the
// install folder's own file system so that the apply's renames reach.
inline constexpr const char* STAGED_DIR = ".update-new";
// The argument the restarted program receives, followed by the old
// process's id; it waits for that process to end before it listens.
inline constexpr const char* WAIT_PID_ARG = "--wait-pid";
// The argument a staged program is started with by the program it is to
// replace, followed by that program's path (see finish_handed_over_apply).
inline constexpr const char* FINISH_UPDATE_ARG = "--finish-update";

// An apply that did not happen: the install folder holds the old version
// as before (what was moved has been moved back). what() is worded for the
// user.
class ApplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called after each step with its number (1-based, in order); lets tests
// stop an apply part way as a crash would. A hook that throws anything but
// std::filesystem::filesystem_error leaves the folders as they are.
using ApplyStepHook = std::function<void(int step)>;

// How the program at the executable's path is replaced.
enum class ProgramSwap {
  // The staged program renamed over it by the applying process.
  one_step,
  // As where the running program cannot be replaced: after its second
  // name in ".update-old/" (step 3) comes the hand-over to the staged
  // program (step 4, nothing moves), which renames itself over the old one
  // (step 5) and removes the marker (step 6).
  hand_over,
};

// Moves the staging tree into the install folder as described above and
// removes the marker. The staging folder is left empty (and removed).
// Throws ApplyError, with the old version back in place, when the staging
// tree is incomplete or a move fails.
void install_staged(const std::filesystem::path& staging, const InstallLayout& layout,
                    const ApplyStepHook& after_step = {}, ProgramSwap swap = ProgramSwap::one_step);

// What the staged program does when started with "--finish-update": once
// the program it replaces has ended, renames `staged_program` (its own
// path, the staged program the marker names) over layout.executable in one
// step, then removes the marker and the staging tree. Throws ApplyError
// when there is no such apply to finish or the rename fails; the marker
// then stays, and the next start of the installed program undoes the
// update.
void finish_handed_over_apply(const InstallLayout& layout,
                              const std::filesystem::path& staged_program);

// install_staged, then starts layout.executable detached with `args`
// followed by "--wait-pid" and this process's id, and ends this process.
// Where the running program cannot be replaced, starts the staged program
// with "--finish-update", the executable's path, "--wait-pid", this
// process's id and `args` instead (it starts the installed one in turn).
// Comes back only by throwing ApplyError; when the new program cannot be
// started, the old version is put back first.
[[noreturn]] void apply_and_restart(const std::filesystem::path& staging,
                                    const InstallLayout& layout,
                                    const std::vector<std::string>& args,
                                    const std::function<void()>& before_exit = {});

// apply_and_restart with the layout of the running program and the
// arguments it was started with (any "--wait-pid <pid>" of its own left
// out). What the feed framework's apply_updates_and_restart calls.
[[noreturn]] void apply_and_restart(const std::filesystem::path& staging,
                                    const std::function<void()>& before_exit = {});

}  // namespace corvane::updater
