/*
 * Stores an apply marker as JSON and reads it back. Paths cross the file as UTF-8 text, so writer
 * and reader have to agree on the same three keys. The reader checks each field before it returns
 * a marker, because the recovery renames files by these paths.
 */
#include "receiver/updater/apply_marker.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "receiver/json.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/stored_json.hpp"

namespace fs = std::filesystem;

namespace corvane::updater {

void write_apply_marker(const fs::path& file, const ApplyMarker& marker) {
  Json items = Json::array();
  for (const fs::path& item : marker.items) items.push_back(platform::path_to_utf8(item));
  Json body = {{"install_dir", platform::path_to_utf8(marker.install_dir)},
               {"staging", platform::path_to_utf8(marker.staging)},
               {"items", items}};
  fs::create_directories(file.parent_path());
  platform::write_file_atomically(file, body.dump(2) + "\n");
}

std::optional<ApplyMarker> read_apply_marker(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + platform::path_to_utf8(file));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json body = parse_stored_json(bytes);
  // Throws unless the body is an object, so once the two calls below have passed, the lookup of
  // "items" works on an object.
  auto text = [&](const char* key) -> fs::path {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) {
      throw std::runtime_error(std::string("update marker lacks \"") + key + "\"");
    }
    return platform::path_from_utf8(body[key].get<std::string>());
  };
  ApplyMarker marker;
  marker.install_dir = text("install_dir");
  marker.staging = text("staging");
  // An empty list is refused because the recovery takes the last item as the executable's name.
  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty()) {
    throw std::runtime_error("update marker lacks \"items\"");
  }
  for (const Json& item : body["items"]) {
    if (!item.is_string()) throw std::runtime_error("update marker has a bad item");
    // "controller" equals its own filename and passes, while "a/b" has the filename "b" and is
    // refused. ".." is its own filename too, hence the separate tests.
    fs::path name = platform::path_from_utf8(item.get<std::string>());
    // Only plain names of entries in the install folder.
    if (name.empty() || name != name.filename() || name == "." || name == "..") {
      throw std::runtime_error("update marker has a bad item");
    }
    marker.items.push_back(name);
  }
  // A relative path would depend on the working directory of whichever process reads the marker.
  if (marker.install_dir.is_relative() || marker.staging.is_relative()) {
    throw std::runtime_error("update marker holds a relative path");
  }
  return marker;
}

}  // namespace corvane::updater
