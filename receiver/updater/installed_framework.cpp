#include "receiver/updater/feed_framework.hpp"
#include "receiver/updater/framework.hpp"

namespace corvane::updater {

// Every build carries the feed framework, so that its start-up hook runs;
// a build without a feed URL fails only when a client is created.
std::shared_ptr<UpdateFramework> installed_update_framework() {
  return std::make_shared<FeedFramework>(feed_settings());
}

}  // namespace corvane::updater
