#pragma once
// Builds an update feed from the install folders of several builds: a full
// package of each, deltas from each of the `deltas_back` earlier versions,
// "index.json" and its signature "index.json.sig".
#include <filesystem>
#include <string>
#include <vector>

#include "receiver/updater/feed_index.hpp"
#include "tools/release/signing_key.hpp"

namespace corvane::release {

struct Build {
  std::string version;
  std::filesystem::path install_dir;
};

struct FeedOptions {
  std::filesystem::path out_dir;  // created; must be empty when it exists
  std::string executable_name;    // empty: "corvane.exe" when present, else "corvane"
  int deltas_back = 1;
  int level = 19;
  // A program with debug information is refused unless this is set: a
  // release is built with CMAKE_BUILD_TYPE=Release and installed with
  // `cmake --install --strip`.
  bool allow_debug_info = false;
  // The index's "published" time, seconds since the epoch; 0: now.
  double published = 0;
};

// Writes the feed and returns its index. Throws std::runtime_error, and
// then leaves `out_dir` as it found it (a folder it made is removed), so
// that a rerun starts afresh. Refuses a build whose files are those of the
// version before it.
updater::FeedIndex build_feed(std::vector<Build> builds, const FeedOptions& options,
                              const SigningKey& key);

// Checks a feed folder as a client would: signature, then every file's
// size and SHA-256, and that every delta rebuilds its release's tar.
// Throws std::runtime_error.
void verify_feed(const std::filesystem::path& feed_dir, const std::string& public_key_hex);

}  // namespace corvane::release
