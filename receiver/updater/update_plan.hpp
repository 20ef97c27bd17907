#pragma once
// Which release a client is offered and which packages lead there: a chain
// of deltas starting at the installed version's tar when one of at most
// `max_deltas` steps exists and the installed files are exactly that
// version's, otherwise the target's full package.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "receiver/updater/feed_index.hpp"
#include "receiver/updater/framework.hpp"

namespace corvane::updater {

struct DeltaStep {
  DeltaPackage delta;
  const Release* result = nullptr;  // the release this step's output is
};

struct UpdatePlan {
  const Release* target = nullptr;
  bool is_downgrade = false;
  // Empty: the full package of `target`.
  std::vector<DeltaStep> deltas;

  std::uint64_t download_size() const;
};

// The release to offer: the index's newest when it is newer than
// `installed_version`, or (only when downgrades are allowed) older. Null
// when the installed version is current.
const Release* choose_target(const FeedIndex& index, const std::string& installed_version,
                             const ClientOptions& options, bool* is_downgrade = nullptr);

// The packages from `installed_version` to `target`. `installed_tar_sha256`
// is asked (at most once, and only when a delta route exists) for the
// SHA-256 of the tar rebuilt from the install folder; nullopt when it
// cannot be rebuilt.
UpdatePlan plan_update(const FeedIndex& index, const Release& target,
                       const std::string& installed_version, const ClientOptions& options,
                       const std::function<std::optional<std::string>()>& installed_tar_sha256);

}  // namespace corvane::updater
