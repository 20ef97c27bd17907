#pragma once
// The pointer icon drawn into the frames: decoded and resampled once, then
// reused while the size asked for stays the same.
#include <filesystem>
#include <memory>
#include <mutex>

#include "receiver/image/icon.hpp"

namespace corvane::desktop {

inline constexpr int ICON_SIZE = 48;

// controller/icons/icon-cursor.png in the resource directory.
std::filesystem::path default_cursor_icon_path();

class IconCache {
 public:
  explicit IconCache(std::filesystem::path path);

  // The icon at `size`, loaded when none is cached or the cached one has
  // another width. nullptr when loading fails (logged at DEBUG); a failure is
  // not cached, so the next call tries again. Safe from any thread.
  std::shared_ptr<const image::Icon> get(int size);

 private:
  const std::filesystem::path _path;
  std::mutex _mutex;
  std::shared_ptr<const image::Icon> _icon;
};

}  // namespace corvane::desktop
