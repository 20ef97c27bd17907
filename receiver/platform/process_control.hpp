#pragma once
// This process and others by id: the arguments it was started with,
// starting a program for good (a restart), waiting for a process to end and
// ending one. Paths and arguments cross this interface as UTF-8 text.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "receiver/platform/processes.hpp"

namespace corvane::platform {

using ProcessId = std::uint32_t;

ProcessId current_process_id();

// The arguments this process was started with, without the program name:
// GetCommandLineW split by the C runtime's rules on Windows,
// /proc/self/cmdline elsewhere. Empty when they cannot be read.
std::vector<std::string> command_line_arguments();

// Starts `program`, an absolute path, with `args`, detached from this
// process: it survives this process's end, shares no console signals and
// inherits no handle beyond the standard streams (on Windows not even
// those: LAUNCH_CREATION_FLAGS). Never throws.
StartOutcome start_program(const std::string& program, const std::vector<std::string>& args);

// Waits until process `pid` has ended, at most `timeout`; true when it has
// ended (or never ran). A process that has ended but was not yet reaped by
// its parent counts as ended.
bool wait_for_process_exit(ProcessId pid, std::chrono::milliseconds timeout);

// The full path of the program file process `pid` runs; empty when there is
// no such process or it cannot be read.
std::string process_executable_path(ProcessId pid);

// Ends process `pid` (SIGTERM, then SIGKILL once `timeout` has passed;
// TerminateProcess on Windows) and waits for it; true when it has ended.
bool end_process(ProcessId pid, std::chrono::milliseconds timeout);

}  // namespace corvane::platform
