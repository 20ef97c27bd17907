#pragma once
// The start-up step that keeps one receiver per user and data folder: the
// first start claims the folder; a later one hands its request to the
// running receiver (its window comes to the front) and ends.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "receiver/platform/single_instance.hpp"
#include "receiver/program_arguments.hpp"

namespace corvane {

// The exit status of a start that found a receiver running and did not
// hand its request over (a second --headless, or a first one without a
// window).
inline constexpr int ALREADY_RUNNING_STATUS = 3;

// The claim, or the exit status of a start that ends here. A restart after
// an update ("--wait-pid") waits for the program it replaces to let go.
// The console mode (--headless) chooses what a second start does: tray mode asks the running
// receiver to show its window; headless says on standard error that one
// runs.
std::variant<std::unique_ptr<platform::InstanceLock>, int> claim_or_hand_over(
    const ProgramArguments& args);

// Removes the data folder's pid file if it names this process: the last
// step of an ordered end, so that the uninstaller never stops a process
// that reused the id.
void remove_own_pid_file();

}  // namespace corvane
