#include "receiver/updater/feed_framework.hpp"

#include <sodium.h>

#include "receiver/config.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/updater/digest.hpp"

namespace corvane::updater {

namespace fs = std::filesystem;

InstallLocation running_install_location() {
  fs::path exe = platform::path_from_utf8(platform::executable_path());
  if (exe.empty()) throw std::runtime_error("The program's own location is unknown.");
  return {exe.parent_path(), platform::path_to_utf8(exe.filename()),
          platform::path_from_utf8(config::data_dir())};
}

FeedFramework::FeedFramework(FeedSettings settings, std::function<InstallLocation()> locate,
                             std::string installed_version)
    : _settings(std::move(settings)),
      _locate(locate ? std::move(locate) : running_install_location),
      _installed_version(installed_version.empty() ? config::VERSION : installed_version) {}

void FeedFramework::run_startup_hook(bool /*auto_apply_pending*/) {}

std::unique_ptr<UpdateClient> FeedFramework::create_client(const std::string& feed_url,
                                                           const ClientOptions& options) {
  if (feed_url.empty()) throw std::runtime_error("no update feed is configured for this build");
  if (!is_hex(_settings.public_key_hex, crypto_sign_PUBLICKEYBYTES)) {
    throw std::runtime_error("no valid public key for the update feed is configured for this build");
  }
  FeedClientConfig config;
  config.feed_url = feed_url;
  while (!config.feed_url.empty() && config.feed_url.back() == '/') config.feed_url.pop_back();
  config.public_key = hex_decode(_settings.public_key_hex);
  config.options = options;
  config.install = _locate();
  config.installed_version = _installed_version;
  config.fetch.ca_file = _settings.ca_file;
  return std::make_unique<FeedClient>(std::move(config));
}

}  // namespace corvane::updater
