#pragma once
// Where this build's update feed is and how it is trusted. The defaults are
// build settings (CMake cache variables CORVANE_UPDATE_URL and
// CORVANE_UPDATE_PUBLIC_KEY); the environment may name another feed URL
// (CORVANE_UPDATE_URL, for deployments and tests) and a CA file for a
// private feed (CORVANE_UPDATE_CA_FILE).
#include <string>

#include "receiver/platform/environment.hpp"
#include "receiver/updater/https_fetcher.hpp"

namespace corvane::updater {

struct FeedSettings {
  std::string url;             // the feed's folder, no trailing slash; empty: none
  std::string public_key_hex;  // Ed25519 public key, 64 hex digits
  std::string ca_file;         // PEM certificates to trust instead of the system's; empty: system
  FetchSettings fetch;         // timeouts and rates (its ca_file is replaced by the one above)
};

// The build's settings with the environment's overrides applied.
FeedSettings feed_settings_from(const platform::EnvLookup& env);

// feed_settings_from the process environment.
FeedSettings feed_settings();

}  // namespace corvane::updater
