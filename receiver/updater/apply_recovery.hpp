#pragma once
// Finishing an apply that was interrupted (a crash, a power cut) from its
// marker: completed when the new executable had been moved in or the old
// one set aside, rolled back otherwise, so that the program that runs
// finds its own controller folder beside it.
#include "receiver/updater/install_layout.hpp"

namespace corvane::updater {

enum class Recovery { nothing, completed, rolled_back };

// Reads the marker in layout.updates_dir() and completes or rolls back the
// apply it names, then removes it. Throws std::runtime_error (a
// std::filesystem::filesystem_error for a move) when the marker is
// unreadable or a move fails; the marker then stays for the next start.
Recovery recover_interrupted_apply(const InstallLayout& layout);

}  // namespace corvane::updater
