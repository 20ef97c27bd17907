#pragma once
// Parsing the receiver's own JSON files. A failure is described without any
// of the file's text (the parser's own messages quote what it last read,
// which may be a token), so the description is safe to log.
#include <stdexcept>
#include <string_view>

#include "receiver/json.hpp"

namespace corvane {

class StoredJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws StoredJsonError ("not valid JSON (at byte N)") when `bytes` is not
// one JSON value.
Json parse_stored_json(std::string_view bytes);

}  // namespace corvane
