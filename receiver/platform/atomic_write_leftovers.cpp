// The clean-up of temporary files left by interrupted atomic writes, the
// same on every system (the names are made by write_file_atomically).
#include <string>

#include "receiver/platform/folders.hpp"

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

constexpr std::string_view TEMP_MARK = ".tmp";

// "{base}.tmp" followed by one or more digits.
bool is_leftover_name(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() + TEMP_MARK.size()) return false;
  if (name.compare(0, base.size(), base) != 0) return false;
  if (name.compare(base.size(), TEMP_MARK.size(), TEMP_MARK) != 0) return false;
  for (std::size_t i = base.size() + TEMP_MARK.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

void remove_atomic_write_leftovers(const fs::path& target) noexcept {
  try {
    const std::string base = path_to_utf8(target.filename());
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec)) continue;
      if (!is_leftover_name(path_to_utf8(it->path().filename()), base)) continue;
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  } catch (...) {
    // Only clean-up: whatever stays is tried again with the next write.
  }
}

}  // namespace corvane::platform
