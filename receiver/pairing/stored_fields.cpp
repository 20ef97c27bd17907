#include "receiver/pairing/stored_fields.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "receiver/log.hpp"

namespace fs = std::filesystem;

namespace corvane::pairing {
namespace {

double as_number(const Json& value, const char* key) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  throw FormatError(std::string("'") + key + "' is not a number");
}

}  // namespace

std::string read_stored_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error("cannot open file", path,
                               std::error_code(errno, std::generic_category()));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  }
  return bytes;
}

std::string describe_failure(const std::exception& e) {
  if (dynamic_cast<const Json::exception*>(&e) != nullptr) return "unexpected JSON content";
  return log::safe(e.what());
}

double number_or(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  return it == object.end() ? fallback : as_number(*it, key);
}

double required_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw FormatError(std::string("'") + key + "' is missing");
  return as_number(*it, key);
}

std::string required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw FormatError(std::string("'") + key + "' is missing");
  if (!it->is_string()) throw FormatError(std::string("'") + key + "' is not a string");
  return it->get<std::string>();
}

std::string string_or(const Json& object, const char* key, const char* fallback) {
  return object.contains(key) ? required_string(object, key) : std::string(fallback);
}

}  // namespace corvane::pairing
