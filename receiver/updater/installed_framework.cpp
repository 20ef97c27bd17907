#include "receiver/updater/framework.hpp"

namespace corvane::updater {

// This build carries no update framework yet.
std::shared_ptr<UpdateFramework> installed_update_framework() { return nullptr; }

}  // namespace corvane::updater
