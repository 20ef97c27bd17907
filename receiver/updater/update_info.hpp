#pragma once
#include <memory>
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

inline std::ostream& operator<<(std::ostream& out, const UpdateInfo& info) {
  return out << "UpdateInfo(version='" << info.version
             << "', is_downgrade=" << (info.is_downgrade ? "True" : "False") << ")";
}

}  // namespace corvane::updater
