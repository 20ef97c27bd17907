#include "receiver/desktop/icon_cache.hpp"

#include "receiver/config.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"

namespace corvane::desktop {

std::filesystem::path default_cursor_icon_path() {
  return platform::path_from_utf8(config::get_base_path()) / "controller" / "icons" /
         "icon-cursor.png";
}

IconCache::IconCache(std::filesystem::path path) : _path(std::move(path)) {}

std::shared_ptr<const image::Icon> IconCache::get(int size) {
  std::lock_guard lock(_mutex);
  if (_icon && _icon->size == size) return _icon;
  try {
    _icon = std::make_shared<const image::Icon>(image::load_icon(_path, size));
  } catch (const std::exception& e) {
    log::get("receiver.desktop")
        ->debug("Could not load cursor icon from {}\n{}", log::safe(platform::path_to_utf8(_path)),
                log::safe(e.what()));
    return nullptr;
  }
  return _icon;
}

}  // namespace corvane::desktop
