#pragma once
// Reading pairing's stored files: the whole file, and typed members of its
// objects under the protocol's value rules.
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "receiver/json.hpp"

namespace corvane::pairing {

// A stored file whose content does not have the expected shape.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes; throws std::filesystem::filesystem_error.
std::string read_stored_file(const std::filesystem::path& path);

// A load failure's description. The parser's own texts may quote the file
// (a legacy plain token, say), so only the project's own descriptions and
// file-system errors are shown.
std::string describe_failure(const std::exception& e);

// Members of `object`; each throws FormatError when the member is missing
// (the required ones) or of the wrong type. true and false count as 1 and 0
// where a number is expected.
double number_or(const Json& object, const char* key, double fallback);
double required_number(const Json& object, const char* key);
std::string required_string(const Json& object, const char* key);
std::string string_or(const Json& object, const char* key, const char* fallback);

}  // namespace corvane::pairing
