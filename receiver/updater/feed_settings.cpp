/*
 * Combines the build's defaults with the environment's overrides; the public key comes from the
 * build alone, so naming another feed URL does not change whose signature is accepted.
 */
#include "receiver/updater/feed_settings.hpp"

#include "receiver/config.hpp"
#include "receiver/updater/feed_build_settings.hpp"

namespace corvane::updater {

FeedSettings feed_settings_from(const platform::EnvLookup& env) {
  FeedSettings s;
  s.url = env("CORVANE_UPDATE_URL").value_or(build::UPDATE_URL);
  while (!s.url.empty() && s.url.back() == '/') s.url.pop_back();
  s.public_key_hex = build::UPDATE_PUBLIC_KEY;
  s.ca_file = env("CORVANE_UPDATE_CA_FILE").value_or("");
  return s;
}

FeedSettings feed_settings() { return feed_settings_from(config::process_env); }

}  // namespace corvane::updater
