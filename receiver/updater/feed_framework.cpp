/*
 * Turns the feed settings into an update client. The constructor only stores the settings, the
 * install locator and the version. The install folder is looked up and the key decoded when
 * create_client runs, so a build without a usable feed can still run the start-up hook.
 */
#include "receiver/updater/feed_framework.hpp"

#include <sodium.h>

#include "receiver/config.hpp"
#include "receiver/updater/digest.hpp"
#include "receiver/updater/startup.hpp"

namespace corvane::updater {

FeedFramework::FeedFramework(FeedSettings settings, std::function<InstallLayout()> locate,
                             const std::string& installed_version)
    : _settings(std::move(settings)),
      _locate(locate ? std::move(locate) : running_install_layout),
      _installed_version(installed_version.empty() ? config::VERSION : installed_version) {}

void FeedFramework::run_startup_hook(bool /*auto_apply_pending*/) { run_update_startup(); }

std::unique_ptr<UpdateClient> FeedFramework::create_client(const std::string& feed_url,
                                                           const ClientOptions& options) {
  if (feed_url.empty()) {
    throw UpdateError("no update feed is configured for this build", REASON_NO_FEED);
  }
  // The length counts bytes, not digits: 32 bytes means 64 hex digits. Checking here means
  // hex_decode below only gets well-formed input.
  if (!is_hex(_settings.public_key_hex, crypto_sign_PUBLICKEYBYTES)) {
    throw UpdateError("no valid public key for the update feed is configured for this build",
                      REASON_NO_FEED);
  }
  FeedClientConfig config;
  config.feed_url = feed_url;
  while (!config.feed_url.empty() && config.feed_url.back() == '/') config.feed_url.pop_back();
  config.public_key = hex_decode(_settings.public_key_hex);
  config.options = options;
  config.install = _locate();
  config.installed_version = _installed_version;
  config.fetch = _settings.fetch;
  config.fetch.ca_file = _settings.ca_file;
  return std::make_unique<FeedClient>(std::move(config));
}

// Every call reads the settings again and returns a new, independent framework.
std::shared_ptr<UpdateFramework> installed_update_framework() {
  return std::make_shared<FeedFramework>(feed_settings());
}

}  // namespace corvane::updater
