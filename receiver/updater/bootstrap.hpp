#pragma once
// The update framework's start-up hook, run first of all, before either run
// mode sets up the log. It may end the process itself (installer events, a
// pending update being applied); otherwise it returns and never fails.
#include <memory>

#include "receiver/updater/framework.hpp"

namespace corvane {

// Runs the hook of the framework this build carries.
void update_bootstrap();

namespace updater {

// Runs `framework`'s hook with automatic applying of a pending update on;
// null is a build without a framework.
void run_bootstrap(UpdateFramework* framework);

}  // namespace updater
}  // namespace corvane
