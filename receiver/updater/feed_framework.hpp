#pragma once
// The feed framework: this program's own update framework over a signed
// HTTPS feed of tar packages and zstd deltas.
#include <functional>
#include <memory>

#include "receiver/updater/feed_client.hpp"
#include "receiver/updater/feed_settings.hpp"
#include "receiver/updater/framework.hpp"

namespace corvane::updater {

class FeedFramework : public UpdateFramework {
 public:
  // `locate` finds the running program's install folder and data folder
  // (by default running_install_layout); the installed version is
  // config::VERSION unless given.
  explicit FeedFramework(FeedSettings settings, std::function<InstallLayout()> locate = {},
                         const std::string& installed_version = {});

  // The update start-up step (installer events, an interrupted apply,
  // leftovers); an update is applied as soon as it is downloaded, so there
  // is never one pending here.
  void run_startup_hook(bool auto_apply_pending) override;
  // Throws when the build has no feed or no valid public key.
  std::unique_ptr<UpdateClient> create_client(const std::string& feed_url,
                                              const ClientOptions& options) override;
  std::string feed_url() const override { return _settings.url; }

 private:
  FeedSettings _settings;
  std::function<InstallLayout()> _locate;
  std::string _installed_version;
};

// The framework every build carries (a FeedFramework over feed_settings()),
// so that its start-up hook runs; a build without a feed URL fails only when
// a client is created.
std::shared_ptr<UpdateFramework> installed_update_framework();

}  // namespace corvane::updater
