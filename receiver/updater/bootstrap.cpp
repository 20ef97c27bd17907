/*
 * Runs the update framework's start-up hook and turns exceptions into a logged warning, so a
 * failing update does not keep the program from starting.
 */
#include "receiver/updater/bootstrap.hpp"

#include <exception>

#include "receiver/log.hpp"
#include "receiver/updater/feed_framework.hpp"

namespace corvane {
namespace updater {
namespace {

log::Logger logger() { return log::get("receiver.updater"); }

void log_failure(const char* error) {
  logger()->warn("Update bootstrap error (non-fatal): {}", log::safe(error));
}

}  // namespace

void run_bootstrap(UpdateFramework* framework) {
  if (framework == nullptr) {
    logger()->debug("Update framework not installed, skipping bootstrap");
    return;
  }
  try {
    framework->run_startup_hook(/*auto_apply_pending=*/true);
    logger()->debug("Update bootstrap complete");
  } catch (const std::exception& e) {
    log_failure(e.what());
  } catch (...) {
    log_failure("unknown error");
  }
}

}  // namespace updater

void update_bootstrap() {
  try {
    // The lookup needs this outer try because run_bootstrap guards just the hook. The local holder
    // stays in scope while run_bootstrap uses the raw pointer.
    auto framework = updater::installed_update_framework();
    updater::run_bootstrap(framework.get());
  } catch (const std::exception& e) {
    updater::log_failure(e.what());
  } catch (...) {
    updater::log_failure("unknown error");
  }
}

}  // namespace corvane
