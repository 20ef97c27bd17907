// An update check as the receiver makes it, from a Windows program: the
// feed framework with the feed URL and CA file from the environment
// (CORVANE_UPDATE_URL, CORVANE_UPDATE_CA_FILE), over libcurl and Schannel.
// A test build carries no feed key, so the index's public key comes on the
// command line, with the install and data folders the client would use.
//
//   update_check PUBLIC_KEY_HEX INSTALL_DIR DATA_DIR
//
// Prints one line: "found VERSION", "current", or "failed: TEXT".
#include <cstdio>
#include <exception>

#include "receiver/platform/folders.hpp"
#include "receiver/updater/feed_framework.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 4) {
    std::fprintf(stderr, "usage: update_check PUBLIC_KEY_HEX INSTALL_DIR DATA_DIR\n");
    return 2;
  }
  updater::FeedSettings settings = updater::feed_settings();
  settings.public_key_hex = argv[1];
  const std::filesystem::path install_dir = platform::path_from_utf8(argv[2]);
  const updater::InstallLayout where{install_dir, install_dir / "corvane.exe",
                                     platform::path_from_utf8(argv[3])};
  updater::FeedFramework framework(settings, [where] { return where; });
  try {
    auto client = framework.create_client(framework.feed_url(), updater::ClientOptions{});
    auto found = client->check_for_updates();
    if (found) {
      std::printf("found %s\n", found->target_version.value_or("unknown").c_str());
    } else {
      std::printf("current\n");
    }
    return 0;
  } catch (const updater::UpdateError& e) {
    std::printf("failed (%s): %s\n", e.reason(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
}
