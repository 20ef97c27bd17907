#pragma once
// Typed access to path parameters and JSON bodies. Whatever does not
// validate is collected as problems and refused with 422 before the handler
// goes on: {"detail": [{"type", "loc", "msg", "input"}, ...]}.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "receiver/json.hpp"
#include "receiver/server/http/request.hpp"

namespace corvane::http {

class ValidationError : public std::runtime_error {
 public:
  explicit ValidationError(Json problems)
      : std::runtime_error("request validation failed"), _problems(std::move(problems)) {}
  const Json& problems() const { return _problems; }

 private:
  Json _problems;
};

// A problem whose "input" shows `input`: as it is when it holds no nested
// list or object, else as an empty one of its kind, so a deep value is
// never copied whole into the reply.
Json make_problem(const std::string& type, Json loc, const std::string& msg, const Json& input);

// A JSON object body whose members are read with their declared types.
class JsonBody {
 public:
  // Parses the request body; throws ValidationError when it is missing, not
  // JSON (a number out of range or nesting deeper than MAX_JSON_DEPTH
  // included), or not an object.
  static JsonBody parse(const Request& request);

  // A required string member; a problem when absent or not a string.
  std::string string(const char* key);
  // An optional string member with its default.
  std::string string(const char* key, const std::string& fallback);
  // An optional boolean member (true or false only) with its default.
  bool boolean(const char* key, bool fallback);
  // An optional integer member with its default. A fraction is a problem; an
  // integer beyond int64 reads as the largest int64, out of every range.
  std::int64_t integer(const char* key, std::int64_t fallback);

  // Throws ValidationError when any member did not validate.
  void validate() const;

  const Json& value() const { return _value; }

 private:
  explicit JsonBody(Json value) : _value(std::move(value)), _problems(Json::array()) {}
  void _problem(const char* type, const char* key, const char* msg, const Json& input);

  Json _value;
  Json _problems;
};

// A path parameter that must be an integer.
std::int64_t path_int(const Request& request, const std::string& name);

}  // namespace corvane::http
