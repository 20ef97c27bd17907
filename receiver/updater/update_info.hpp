#pragma once
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "receiver/updater/framework.hpp"

namespace corvane::updater {

// An available update. `_raw` is the framework's own object, needed to
// download and apply; printing the record leaves it out.
struct UpdateInfo {
  std::string version;
  bool is_downgrade = false;
  std::shared_ptr<FoundUpdate> _raw;
};

// What one check came to: up to date, an update (in `info`), or a failure
// with a short reason for the user. `stale_warning` is set when the newest
// signed index the feed gives is older than it should be.
enum class CheckStatus { up_to_date, available, failed };
struct CheckOutcome {
  CheckStatus status = CheckStatus::up_to_date;
  std::optional<UpdateInfo> info;
  std::string reason;
  std::string stale_warning;
};

inline std::ostream& operator<<(std::ostream& out, const UpdateInfo& info) {
  return out << "UpdateInfo(version='" << info.version
             << "', is_downgrade=" << (info.is_downgrade ? "True" : "False") << ")";
}

}  // namespace corvane::updater
