#pragma once
// The feed framework: this program's own update framework over a signed
// HTTPS feed of tar packages and zstd deltas.
#include <functional>

#include "receiver/updater/feed_client.hpp"
#include "receiver/updater/feed_settings.hpp"
#include "receiver/updater/framework.hpp"

namespace corvane::updater {

class FeedFramework : public UpdateFramework {
 public:
  // `locate` finds the running program's install folder and data folder;
  // by default from the executable's path and the data directory.
  explicit FeedFramework(FeedSettings settings,
                         std::function<InstallLocation()> locate = {},
                         std::string installed_version = {});

  void run_startup_hook(bool auto_apply_pending) override;
  // Throws when the build has no feed or no valid public key.
  std::unique_ptr<UpdateClient> create_client(const std::string& feed_url,
                                              const ClientOptions& options) override;
  std::string feed_url() const override { return _settings.url; }

 private:
  FeedSettings _settings;
  std::function<InstallLocation()> _locate;
  std::string _installed_version;
};

// Where the running program is installed.
InstallLocation running_install_location();

}  // namespace corvane::updater
