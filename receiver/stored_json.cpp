/*
 * Parses stored JSON, replacing a parse error with one that gives its byte position alone.
 */
#include "receiver/stored_json.hpp"

#include <string>

namespace corvane {

Json parse_stored_json(std::string_view bytes) {
  try {
    return Json::parse(bytes);
  } catch (const Json::parse_error& e) {
    throw StoredJsonError("not valid JSON (at byte " + std::to_string(e.byte) + ")");
  }
}

}  // namespace corvane
