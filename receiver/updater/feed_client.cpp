/*
 * Finds an update in a signed feed, downloads and stages it, and hands it to the apply step. A
 * check fetches the index and its signature, verifies them, and settles on a target release with a
 * plan of either delta packages or one full package. The download fetches those packages, rebuilds
 * the release's tar, compares it with the hash in the index and unpacks it inside the install
 * folder. The FeedUpdate object carries the plan and the staged folder between calls, so the order
 * is check, download, apply.
 */
#include "receiver/updater/feed_client.hpp"

#include <chrono>
#include <fstream>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/digest.hpp"
#include "receiver/updater/package_tar.hpp"
#include "receiver/updater/zstd_codec.hpp"

namespace corvane::updater {

namespace fs = std::filesystem;

namespace {

log::Logger logger() { return log::get("receiver.updater.feed_client"); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that did not open has failbit set but not eofbit, which is the case this test catches.
  if (!in.good() && !in.eof())
    throw std::runtime_error("Cannot read " + path.filename().string() + ".");
  return bytes;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Reports whole percentages of `total` bytes, each at most once, rising.
class ProgressMeter {
 public:
  ProgressMeter(std::uint64_t total, const std::function<void(int)>& report)
      : _total(total), _report(report) {}
  void add(std::uint64_t bytes) {
    _done += bytes;
    // With a total of 300, 150 bytes done give 50. A total of zero counts as finished, which
    // avoids dividing by zero, and the cap holds if more bytes arrive than announced.
    emit(_total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(_done * 100 / _total, 100)));
  }
  void emit(int percent) {
    if (percent <= _last) return;
    _last = percent;
    if (_report) _report(percent);
  }

 private:
  std::uint64_t _total;
  std::uint64_t _done = 0;
  // Starts below zero so that a first report of 0 gets through.
  int _last = -1;
  // Kept by reference, so the caller's function must outlive the meter.
  const std::function<void(int)>& _report;
};

// What the user is told about the age of the signed index.
std::string index_age_warning(double published, double now) {
  if (published <= 0) return "The update information carries no date; updates may be held back";
  double age = now - published;
  if (age <= MAX_INDEX_AGE_S) return {};
  // The cast cuts off the part day: an age of 907200 seconds is 10.5 days and is shown as 10.
  return "The update information is " + std::to_string(static_cast<long long>(age / 86400)) +
         " days old; updates may be held back";
}

}  // namespace

void FeedClient::throw_if_cancelled() const {
  if (_fetcher.cancelled()) throw UpdateError("The update was cancelled.", REASON_CANCELLED);
}

std::string FeedClient::check_warning() const {
  // The copy is made under the lock because a check may replace the text from another thread.
  std::lock_guard lock(_warning_mutex);
  return _warning;
}

// The fetcher is built from the stored _config, not from the moved-from parameter, so _config must
// be declared before _fetcher in the class.
FeedClient::FeedClient(FeedClientConfig config)
    : _config(std::move(config)), _fetcher(_config.fetch) {}

std::string FeedClient::feed_file_url(const std::string& name) const {
  return _config.feed_url + "/" + name;
}

// Failing to pack is not an error for the update: the caller gets nullopt and can fall back to the
// full package.
std::optional<std::string> FeedClient::installed_tar() const {
  try {
    return pack_install_folder(_config.install.install_dir,
                               platform::path_to_utf8(_config.install.executable_name()));
  } catch (const std::exception& e) {
    logger()->warn("The installed files cannot be packed for a delta update: {}", e.what());
    return std::nullopt;
  }
}

std::optional<std::string> FeedClient::installed_tar_sha256() const {
  try {
    return install_folder_tar_sha256(_config.install.install_dir,
                                     platform::path_to_utf8(_config.install.executable_name()));
  } catch (const std::exception& e) {
    logger()->warn("The installed files cannot be packed for a delta update: {}", e.what());
    return std::nullopt;
  }
}

std::shared_ptr<FoundUpdate> FeedClient::check_for_updates() {
  // Clears a cancel left over from an earlier run, which would otherwise still count against this
  // one.
  _fetcher.clear_cancel();
  HttpsFetcher::require_https(_config.feed_url);
  std::string index_bytes = _fetcher.fetch(feed_file_url(INDEX_FILE), MAX_INDEX_BYTES);
  std::string signature = _fetcher.fetch(feed_file_url(SIGNATURE_FILE), MAX_SIGNATURE_BYTES);
  auto update =
      std::make_shared<FeedUpdate>(verify_index(index_bytes, signature, _config.public_key));
  {
    double now =
        _config.now
            ? _config.now()
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Stored before a target is chosen, so the age warning is available even when the check finds
    // no update.
    std::lock_guard lock(_warning_mutex);
    _warning = index_age_warning(update->index.published, now);
  }

  bool downgrade = false;
  const Release* target =
      choose_target(update->index, _config.installed_version, _config.options, &downgrade);
  if (!target) return nullptr;
  // The installed hash is passed as a function, so packing the install folder is left to
  // plan_update to ask for.
  update->plan = plan_update(update->index, *target, _config.installed_version, _config.options,
                             [this] { return installed_tar_sha256(); });
  update->target_version = target->version;
  update->is_downgrade = downgrade;
  if (update->plan.deltas.empty()) {
    logger()->info("Release {} found; its full package is {} bytes", target->version,
                   target->full.size);
  } else {
    logger()->info("Release {} found; {} delta package(s) of {} bytes lead there", target->version,
                   update->plan.deltas.size(), update->plan.download_size());
  }
  return update;
}

// Without deltas in the plan this fetches the target's full package, otherwise each delta in plan
// order. Progress counts bytes over the whole list, not per file.
void FeedClient::fetch_packages(const FeedUpdate& update, const std::function<void(int)>& progress,
                                const fs::path& downloads) const {
  struct Wanted {
    std::string file;
    std::uint64_t size;
    std::string sha256;
  };
  std::vector<Wanted> wanted;
  if (update.plan.deltas.empty()) {
    const auto& full = update.plan.target->full;
    wanted.push_back({full.file, full.size, full.sha256});
  } else {
    for (const auto& step : update.plan.deltas) {
      wanted.push_back({step.delta.file, step.delta.size, step.delta.sha256});
    }
  }
  std::uint64_t total = 0;
  for (const auto& w : wanted) {
    // The whole list is checked before the first request, so an oversized later package costs no
    // download.
    if (w.size > MAX_PACKAGE_BYTES) {
      throw std::runtime_error("The update package " + w.file + " is larger than allowed.");
    }
    total += w.size;
  }
  ProgressMeter meter(total, progress);
  meter.emit(0);
  for (const auto& w : wanted) {
    // The bytes are written under a ".part" name and renamed once size and hash match, so a
    // package under its final name has passed both checks.
    fs::path part = downloads / (w.file + ".part");
    _fetcher.fetch_to_file(feed_file_url(w.file), part, w.size,
                           [&](std::uint64_t n) { meter.add(n); });
    std::uint64_t got = fs::file_size(part);
    if (got != w.size || sha256_hex_of_file(part) != w.sha256) {
      remove_quietly(part);
      throw std::runtime_error("The update package " + w.file +
                               " is damaged (its size or checksum is wrong); it was deleted.");
    }
    fs::rename(part, downloads / w.file);
  }
  meter.emit(100);
}

std::string FeedClient::rebuild_tar(const FeedUpdate& update, const std::string& installed_tar,
                                    const fs::path& downloads) const {
  const Release& target = *update.plan.target;
  if (target.full.tar_size > MAX_TAR_BYTES) {
    throw std::runtime_error("The update is larger than allowed.");
  }
  std::string tar;
  if (update.plan.deltas.empty()) {
    tar = zstd_decompress(read_file(downloads / target.full.file), {}, target.full.tar_size);
  } else {
    // Each delta is decompressed against the tar before it. Going from 1.0 to 1.2 by way of 1.1,
    // the installed 1.0 tar yields 1.1, which then serves as the reference for 1.2. Checking the
    // hash after each step lets the error name the delta that failed.
    std::string reference = installed_tar;
    for (const auto& step : update.plan.deltas) {
      const FullPackage& result = step.result->full;
      if (result.tar_size > MAX_TAR_BYTES)
        throw std::runtime_error("The update is larger than allowed.");
      tar = zstd_decompress(read_file(downloads / step.delta.file), reference, result.tar_size);
      if (sha256_hex(tar) != result.tar_sha256) {
        throw std::runtime_error("The delta package " + step.delta.file +
                                 " did not rebuild version " + step.result->version + ".");
      }
      reference = tar;
    }
  }
  // For a full package this is the one check of the unpacked content; for deltas it confirms that
  // the chain ended at the target.
  if (tar.size() != target.full.tar_size || sha256_hex(tar) != target.full.tar_sha256) {
    throw std::runtime_error("The packages did not rebuild version " + target.version + ".");
  }
  return tar;
}

void FeedClient::download_updates(FoundUpdate& found, const std::function<void(int)>& progress) {
  auto* update = dynamic_cast<FeedUpdate*>(&found);
  if (!update || !update->plan.target) {
    throw std::runtime_error("This update was not found by this update client.");
  }
  fs::path downloads = _config.install.updates_dir() / DOWNLOADS_FOLDER;
  // Staged beside the install, on its file system: the apply only renames.
  fs::path staged = _config.install.install_dir / STAGED_DIR / update->plan.target->version;
  // Forgotten before the old staging folders are deleted, so that a failed download cannot leave
  // apply_updates_and_restart pointing at a removed tree.
  update->staged_dir.clear();
  _fetcher.clear_cancel();
  remove_quietly(downloads);
  remove_quietly(_config.install.updates_dir() / STAGED_FOLDER);
  remove_quietly(_config.install.install_dir / STAGED_DIR);
  try {
    fs::create_directories(downloads);
    std::string installed;
    if (!update->plan.deltas.empty()) {
      const Release* from = update->index.find(_config.installed_version);
      auto tar = installed_tar();
      // The folder may have changed since the plan was made, so it is packed again and compared
      // with the index. The very bytes that were hashed become the reference for the first delta.
      if (tar && from && sha256_hex(*tar) == from->full.tar_sha256) {
        installed = std::move(*tar);
      } else {
        logger()->info("The installed files changed since the check; using the full package");
        // An empty delta list switches both fetch_packages and rebuild_tar to the full package.
        update->plan.deltas.clear();
      }
    }
    fetch_packages(*update, progress, downloads);
    throw_if_cancelled();
    std::string tar;
    // The handlers here just word the message; the deletion they announce is done by the outer
    // handlers.
    try {
      tar = rebuild_tar(*update, installed, downloads);
    } catch (const CodecError& e) {
      throw std::runtime_error(std::string("The update packages cannot be unpacked (") + e.what() +
                               "); they were deleted.");
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(e.what()) + " The downloaded files were deleted.");
    }
    throw_if_cancelled();
    unpack_tar_safely(tar, staged);
    // Checked before the tree counts as staged, because the restart needs a program under the
    // installed file name.
    if (!fs::is_regular_file(staged / _config.install.executable_name())) {
      throw std::runtime_error("The update does not hold the program file " +
                               platform::path_to_utf8(_config.install.executable_name()) + ".");
    }
    remove_quietly(downloads);
    // Set last, since a non-empty staged_dir is what marks the update as ready to apply.
    update->staged_dir = staged;
    logger()->info("Release {} is staged in {}", update->plan.target->version,
                   platform::path_to_utf8(staged));
  } catch (const fs::filesystem_error& e) {
    remove_quietly(downloads);
    remove_quietly(staged);
    // Uses the error code's text rather than what(), which can also carry file paths.
    throw std::runtime_error(std::string("The update could not be stored on disk: ") +
                             e.code().message() + ".");
  } catch (...) {
    remove_quietly(downloads);
    remove_quietly(staged);
    // Rethrows the same exception, so a cancellation keeps its type and reason for the caller.
    throw;
  }
}

void FeedClient::apply_updates_and_restart(FoundUpdate& found) {
  auto* update = dynamic_cast<FeedUpdate*>(&found);
  if (!update || update->staged_dir.empty()) {
    throw std::runtime_error("The update has not been downloaded yet.");
  }
  // The cancel flag is not cleared here, so a cancel made after the download still stops the
  // update before anything is moved.
  throw_if_cancelled();
  logger()->info("Applying release {} from {}", update->plan.target->version,
                 platform::path_to_utf8(update->staged_dir));
  apply_and_restart(update->staged_dir, _config.options.before_restart);
}

}  // namespace corvane::updater
