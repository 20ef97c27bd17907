// Stands in for a running receiver that installs an update from its feed,
// as the tray's install action makes the receiver do: the update
// component's start-up step, then check, download and apply-and-restart
// through the feed framework of the running program's install folder and
// data folder. The feed URL and CA file come from the environment as for the
// receiver (CORVANE_UPDATE_URL, CORVANE_UPDATE_CA_FILE); a test build has no
// feed key, so it comes from CORVANE_TEST_UPDATE_KEY. The new program starts
// with this one's arguments.
//
// Prints "deltas N" (the packages the plan chose: N deltas, 0 for the full
// package) before applying; on failure "failed: TEXT", exit status 1.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "receiver/log.hpp"
#include "receiver/updater/feed_client.hpp"
#include "receiver/updater/feed_framework.hpp"
#include "receiver/updater/startup.hpp"

int main() {
  using namespace corvane;
  log::setup_logging();  // the apply's steps on standard error, as the receiver logs them
  updater::run_update_startup();
  const char* key = std::getenv("CORVANE_TEST_UPDATE_KEY");
  updater::FeedSettings settings = updater::feed_settings();
  settings.public_key_hex = key ? key : "";
  updater::FeedFramework framework(settings);
  try {
    auto client = framework.create_client(framework.feed_url(), updater::ClientOptions{});
    auto found = client->check_for_updates();
    if (!found) {
      std::printf("failed: no update found\n");
      return 1;
    }
    client->download_updates(*found, [](int) {});
    auto& update = dynamic_cast<updater::FeedUpdate&>(*found);
    std::printf("deltas %zu\n", update.plan.deltas.size());
    std::fflush(stdout);
    client->apply_updates_and_restart(*found);
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
  }
  return 1;
}
