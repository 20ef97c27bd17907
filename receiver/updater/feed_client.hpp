#pragma once
// The update client of the feed framework: reads and verifies the signed
// index, offers the newest release, downloads the packages that lead there
// (deltas or the full package), checks each of them and the rebuilt tar,
// and unpacks the result into the staging folder in the install folder
// (".update-new/<version>", on the install's own file system; the packages
// wait in "updates/downloads" under the data folder until then). Applying
// hands the staging tree to apply_and_restart.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "receiver/updater/feed_index.hpp"
#include "receiver/updater/feed_settings.hpp"
#include "receiver/updater/framework.hpp"
#include "receiver/updater/https_fetcher.hpp"
#include "receiver/updater/install_layout.hpp"
#include "receiver/updater/update_plan.hpp"

namespace corvane::updater {

inline constexpr std::uint64_t MAX_INDEX_BYTES = 4u << 20;
inline constexpr std::uint64_t MAX_SIGNATURE_BYTES = 1024;
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 512u << 20;
inline constexpr std::uint64_t MAX_TAR_BYTES = 1024u << 20;
inline constexpr const char* DOWNLOADS_FOLDER = "downloads";
// Where earlier versions staged, under the data folder; removed on sight.
inline constexpr const char* STAGED_FOLDER = "staged";
// A signed index older than this is reported: someone may be replaying an
// old one to hold updates back.
inline constexpr double MAX_INDEX_AGE_S = 30 * 24 * 3600.0;

struct FeedClientConfig {
  std::string feed_url;
  std::string public_key;  // 32 bytes
  ClientOptions options;
  InstallLayout install;
  std::string installed_version;
  FetchSettings fetch;
  // The wall clock, seconds since the epoch; null: the system's.
  std::function<double()> now;
};

// What a check found: the verified index and the plan into it.
class FeedUpdate : public FoundUpdate {
 public:
  FeedUpdate(FeedIndex index) : index(std::move(index)) {}
  FeedUpdate(const FeedUpdate&) = delete;
  FeedUpdate& operator=(const FeedUpdate&) = delete;

  const FeedIndex index;
  UpdatePlan plan;  // points into `index`
  // The unpacked tree of the target release once downloaded; empty before.
  std::filesystem::path staged_dir;
};

class FeedClient : public UpdateClient {
 public:
  explicit FeedClient(FeedClientConfig config);

  std::shared_ptr<FoundUpdate> check_for_updates() override;
  void download_updates(FoundUpdate& update, const std::function<void(int)>& progress) override;
  void apply_updates_and_restart(FoundUpdate& update) override;
  void cancel() override { _fetcher.cancel(); }
  std::string check_warning() const override;

 private:
  std::string feed_file_url(const std::string& name) const;
  // Between the steps of a download and before the apply.
  void throw_if_cancelled() const;
  std::optional<std::string> installed_tar() const;
  // The SHA-256 of installed_tar(), streamed: the tar is never held whole.
  std::optional<std::string> installed_tar_sha256() const;
  void fetch_packages(const FeedUpdate& update, const std::function<void(int)>& progress,
                      const std::filesystem::path& downloads) const;
  std::string rebuild_tar(const FeedUpdate& update, const std::string& installed_tar,
                          const std::filesystem::path& downloads) const;

  FeedClientConfig _config;
  HttpsFetcher _fetcher;
  mutable std::mutex _warning_mutex;
  std::string _warning;
};

}  // namespace corvane::updater
