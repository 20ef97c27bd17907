#include "receiver/updater/apply_recovery.hpp"

#include <stdexcept>
#include <system_error>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/move_path.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/apply_marker.hpp"

namespace fs = std::filesystem;

namespace corvane::updater {
namespace {

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

[[noreturn]] void inconsistent(const fs::path& item) {
  throw std::runtime_error("the interrupted update left " + platform::path_to_utf8(item) +
                           " in a state it cannot finish");
}

// Each item still staged is moved in, its installed version set aside first.
void complete(const ApplyMarker& m, const fs::path& aside) {
  for (const fs::path& item : m.items) {
    if (!present(m.staging / item)) continue;  // moved in already
    if (present(m.install_dir / item)) {
      if (present(aside / item)) inconsistent(m.install_dir / item);
      platform::move_path(m.install_dir / item, aside / item);
    }
    platform::move_path(m.staging / item, m.install_dir / item);
  }
}

// In reverse order, each item set aside goes back in place, the new version
// that replaced it back to the staging tree. An executable still in place
// and still staged was only kept aside under a second name: that name goes.
void roll_back(const ApplyMarker& m, const fs::path& aside) {
  for (auto it = m.items.rbegin(); it != m.items.rend(); ++it) {
    const fs::path& item = *it;
    if (!present(aside / item)) continue;  // never set aside
    if (item == m.items.back() && present(m.install_dir / item) && present(m.staging / item)) {
      fs::remove(aside / item);
      continue;
    }
    if (present(m.install_dir / item)) {
      if (present(m.staging / item)) inconsistent(m.install_dir / item);
      fs::create_directories(m.staging);
      platform::move_path(m.install_dir / item, m.staging / item);
    }
    platform::move_path(aside / item, m.install_dir / item);
  }
}

}  // namespace

Recovery recover_interrupted_apply(const InstallLayout& layout) {
  fs::path marker_file = layout.updates_dir() / APPLY_MARKER;
  std::optional<ApplyMarker> marker = read_apply_marker(marker_file);
  if (!marker) return Recovery::nothing;
  fs::path aside = marker->install_dir / ASIDE_DIR;
  const fs::path& executable = marker->items.back();
  // Once the old executable is set aside the new one is the one to run:
  // it is in place or still staged.
  bool forward = exists(aside / executable) && (!present(marker->staging / executable) ||
                                                !present(marker->install_dir / executable));
  if (forward) {
    complete(*marker, aside);
    std::error_code ec;
    fs::remove(marker->staging, ec);  // only when empty
  } else {
    roll_back(*marker, aside);
  }
  fs::remove(marker_file);
  return forward ? Recovery::completed : Recovery::rolled_back;
}

}  // namespace corvane::updater
