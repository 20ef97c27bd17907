#include "receiver/server/http/validation.hpp"

#include <charconv>

namespace corvane::http {

Json make_problem(const std::string& type, Json loc, const std::string& msg, Json input) {
  Json problem;
  problem["type"] = type;
  problem["loc"] = std::move(loc);
  problem["msg"] = msg;
  problem["input"] = std::move(input);
  return problem;
}

JsonBody JsonBody::parse(const Request& request) {
  if (request.body.empty()) {
    throw ValidationError(
        Json::array({make_problem("missing", Json::array({"body"}), "Field required", nullptr)}));
  }
  Json value;
  try {
    value = Json::parse(request.body);
  } catch (const Json::parse_error& e) {
    Json problem = make_problem("json_invalid", Json::array({"body", e.byte > 0 ? e.byte - 1 : 0}),
                                "JSON decode error", Json::object());
    problem["ctx"] = Json{{"error", "Invalid JSON"}};
    throw ValidationError(Json::array({problem}));
  }
  if (!value.is_object()) {
    throw ValidationError(Json::array({make_problem(
        "model_attributes_type", Json::array({"body"}),
        "Input should be a valid dictionary or object to extract fields from", value)}));
  }
  return JsonBody(std::move(value));
}

std::string JsonBody::string(const char* key) {
  auto it = _value.find(key);
  if (it == _value.end()) {
    _problems.push_back(
        make_problem("missing", Json::array({"body", key}), "Field required", _value));
    return {};
  }
  if (!it->is_string()) {
    _problems.push_back(make_problem("string_type", Json::array({"body", key}),
                                     "Input should be a valid string", *it));
    return {};
  }
  return it->get<std::string>();
}

std::string JsonBody::string(const char* key, const std::string& fallback) {
  if (!_value.contains(key)) return fallback;
  return string(key);
}

void JsonBody::validate() const {
  if (!_problems.empty()) throw ValidationError(_problems);
}

std::int64_t path_int(const Request& request, const std::string& name) {
  auto it = request.path_params.find(name);
  std::string text = it == request.path_params.end() ? std::string() : it->second;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    throw ValidationError(Json::array(
        {make_problem("int_parsing", Json::array({"path", name}),
                      "Input should be a valid integer, unable to parse string as an integer",
                      text)}));
  }
  return value;
}

}  // namespace corvane::http
