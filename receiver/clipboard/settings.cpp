#include "receiver/clipboard/settings.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "receiver/json.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/stored_json.hpp"

namespace corvane::clipboard {
namespace {

log::Logger logger() { return log::get("receiver.clipboard.settings"); }

constexpr const char* SECTION = "clipboard";

// The file's value, or nullopt when there is none; throws StoredJsonError
// for one that is not JSON.
std::optional<Json> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw StoredJsonError("cannot be opened");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return parse_stored_json(bytes.str());
}

}  // namespace

ClipboardSettings::ClipboardSettings(std::filesystem::path file) : _file(std::move(file)) {
  try {
    std::optional<Json> stored = read_file(_file);
    if (!stored) return;
    if (!stored->is_object()) throw StoredJsonError("does not hold an object");
    const Json section = stored->value(SECTION, Json::object());
    if (!section.is_object()) throw StoredJsonError("its \"clipboard\" is not an object");
    const Json to_pc = section.value("phone_to_pc", Json(true));
    const Json to_phone = section.value("pc_to_phone", Json(false));
    if (!to_pc.is_boolean() || !to_phone.is_boolean()) {
      throw StoredJsonError("its clipboard switches are not true or false");
    }
    _directions = {to_pc.get<bool>(), to_phone.get<bool>()};
  } catch (const std::exception& e) {
    logger()->warn("Ignoring {}: {}; the clipboard settings start at their defaults",
                   log::safe(platform::path_to_utf8(_file)), log::safe(e.what()));
  }
}

Directions ClipboardSettings::directions() const {
  std::lock_guard lock(_mutex);
  return _directions;
}

bool ClipboardSettings::set_phone_to_pc(bool on) {
  std::lock_guard lock(_mutex);
  _directions.phone_to_pc = on;
  logger()->info("Clipboard from the phone to the PC {}", on ? "allowed" : "turned off");
  return _save(_directions);
}

bool ClipboardSettings::set_pc_to_phone(bool on) {
  std::lock_guard lock(_mutex);
  _directions.pc_to_phone = on;
  logger()->info("Clipboard from the PC to the phone {}", on ? "allowed" : "turned off");
  return _save(_directions);
}

bool ClipboardSettings::_save(const Directions& directions) {
  // The file's other members stay; a file that cannot be read is replaced.
  Json stored = Json::object();
  try {
    std::optional<Json> old = read_file(_file);
    if (old && old->is_object()) stored = std::move(*old);
  } catch (const std::exception&) {
  }
  stored[SECTION] =
      Json{{"phone_to_pc", directions.phone_to_pc}, {"pc_to_phone", directions.pc_to_phone}};
  try {
    platform::write_file_atomically(_file, stored.dump(2, ' ', true) + "\n");
    return true;
  } catch (const std::exception& e) {
    logger()->error("Failed to save {}: {}", log::safe(platform::path_to_utf8(_file)),
                    log::safe(e.what()));
    return false;
  }
}

}  // namespace corvane::clipboard
