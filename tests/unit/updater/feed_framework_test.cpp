// The feed framework's settings: build values, the environment's overrides,
// and a build without a feed that still carries the framework.
#include "receiver/updater/feed_framework.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvane::updater {
namespace {

// Turns the refusal into text: the exception's message when create_client throws, otherwise a
// sentence that holds none of the phrases the tests search for, so an unexpected client fails
// them.
std::string error_creating(FeedFramework& framework) {
  try {
    framework.create_client(framework.feed_url(), ClientOptions{});
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(a client was created)";
}

TEST(FeedFramework, ABuildWithoutAFeedCreatesNoClient) {
  // The key has the right form here, 64 hex digits, so the missing URL is the one cause left to
  // report.
  FeedFramework framework({"", std::string(64, 'a'), ""});
  EXPECT_EQ(framework.feed_url(), "");
  EXPECT_NE(error_creating(framework).find("no update feed is configured"), std::string::npos);
}

TEST(FeedFramework, AFeedWithoutAValidPublicKeyCreatesNoClient) {
  // No key, one digit short of 64, and 64 characters that are not hex digits.
  for (std::string key : {std::string(), std::string(63, 'a'), std::string(64, 'g')}) {
    FeedFramework framework({"https://updates.example/updates/windows", key, ""});
    EXPECT_NE(error_creating(framework).find("public key"), std::string::npos) << key;
  }
}

TEST(FeedSettings, TheEnvironmentOverridesTheUrlAndNamesACaFile) {
  std::map<std::string, std::string> env = {
      {"CORVANE_UPDATE_URL", "https://127.0.0.1:9443/updates/windows/"},
      {"CORVANE_UPDATE_CA_FILE", "/tmp/ca.pem"}};
  // Reads env by reference, so clearing the map below makes the same lookup answer nullopt for
  // both names.
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  FeedSettings s = feed_settings_from(lookup);
  EXPECT_EQ(s.url, "https://127.0.0.1:9443/updates/windows");  // no trailing slash
  EXPECT_EQ(s.ca_file, "/tmp/ca.pem");

  env.clear();
  EXPECT_EQ(feed_settings_from(lookup).ca_file, "");  // the system's certificate store
}

}  // namespace
}  // namespace corvane::updater
