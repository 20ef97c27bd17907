#include "receiver/updater/update_plan.hpp"

#include <map>
#include <queue>

#include "receiver/updater/version.hpp"

namespace corvane::updater {

std::uint64_t UpdatePlan::download_size() const {
  if (deltas.empty()) return target ? target->full.size : 0;
  std::uint64_t total = 0;
  for (const auto& step : deltas) total += step.delta.size;
  return total;
}

const Release* choose_target(const FeedIndex& index, const std::string& installed_version,
                             const ClientOptions& options, bool* is_downgrade) {
  const Release* newest = index.newest();
  if (!newest) return nullptr;
  int order = compare_versions(newest->version, installed_version);
  if (is_downgrade) *is_downgrade = order < 0;
  if (order > 0) return newest;
  if (order < 0 && options.allow_downgrade) return newest;
  return nullptr;
}

namespace {

// The shortest chain of deltas from `from` to `target` (fewest steps, then
// fewest bytes), each step starting at a release of the index; empty when
// there is none within `max_steps`.
std::vector<DeltaStep> shortest_chain(const FeedIndex& index, const Release& from,
                                      const Release& target, int max_steps) {
  struct Route {
    int steps = 0;
    std::uint64_t bytes = 0;
    std::vector<DeltaStep> chain;
  };
  std::map<const Release*, Route> best;
  best[&from] = {};
  std::queue<const Release*> pending;
  pending.push(&from);
  while (!pending.empty()) {
    const Release* at = pending.front();
    pending.pop();
    const Route here = best[at];
    if (here.steps >= max_steps) continue;
    for (const Release& next : index.releases) {
      for (const DeltaPackage& d : next.deltas) {
        if (index.find(d.from) != at) continue;
        Route route{here.steps + 1, here.bytes + d.size, here.chain};
        route.chain.push_back({d, &next});
        auto found = best.find(&next);
        bool better = found == best.end() || route.steps < found->second.steps ||
                      (route.steps == found->second.steps && route.bytes < found->second.bytes);
        if (!better) continue;
        bool first_visit = found == best.end();
        best[&next] = std::move(route);
        if (first_visit) pending.push(&next);
      }
    }
  }
  auto found = best.find(&target);
  if (found == best.end() || &target == &from) return {};
  return found->second.chain;
}

}  // namespace

UpdatePlan plan_update(const FeedIndex& index, const Release& target,
                       const std::string& installed_version, const ClientOptions& options,
                       const std::function<std::optional<std::string>()>& installed_tar_sha256) {
  UpdatePlan plan;
  plan.target = &target;
  plan.is_downgrade = compare_versions(target.version, installed_version) < 0;
  const Release* installed = index.find(installed_version);
  if (!installed || options.max_deltas <= 0) return plan;
  auto chain = shortest_chain(index, *installed, target, options.max_deltas);
  if (chain.empty()) return plan;
  std::uint64_t bytes = 0;
  for (const auto& step : chain) bytes += step.delta.size;
  if (bytes >= target.full.size) return plan;
  // Deltas rebuild the target only from the very tar they were made
  // against: an install whose files changed takes the full package.
  auto sha = installed_tar_sha256();
  if (!sha || *sha != installed->full.tar_sha256) return plan;
  plan.deltas = std::move(chain);
  return plan;
}

}  // namespace corvane::updater
