#include "receiver/server/http/validation.hpp"

#include <charconv>
#include <limits>

namespace corvane::http {
namespace {

bool holds_container(const Json& value) {
  for (const auto& item : value) {
    if (item.is_structured()) return true;
  }
  return false;
}

Json shallow_input(const Json& input) {
  if (!input.is_structured() || !holds_container(input)) return input;
  return input.is_array() ? Json::array() : Json::object();
}

const char* refusal_text(JsonRefusal::Reason reason) {
  switch (reason) {
    case JsonRefusal::Reason::too_deep: return "JSON nested too deeply";
    case JsonRefusal::Reason::number_out_of_range: return "Number out of range";
    case JsonRefusal::Reason::invalid: break;
  }
  return "Invalid JSON";
}

}  // namespace

Json make_problem(const std::string& type, Json loc, const std::string& msg, const Json& input) {
  Json problem;
  problem["type"] = type;
  problem["loc"] = std::move(loc);
  problem["msg"] = msg;
  problem["input"] = shallow_input(input);
  return problem;
}

JsonBody JsonBody::parse(const Request& request) {
  if (request.body.empty()) {
    throw ValidationError(
        Json::array({make_problem("missing", Json::array({"body"}), "Field required", nullptr)}));
  }
  JsonRefusal refusal;
  std::optional<Json> value = parse_outside_json(request.body, &refusal);
  if (!value) {
    Json problem = make_problem("json_invalid", Json::array({"body", refusal.byte}),
                                "JSON decode error", Json::object());
    problem["ctx"] = Json{{"error", refusal_text(refusal.reason)}};
    throw ValidationError(Json::array({problem}));
  }
  if (!value->is_object()) {
    throw ValidationError(Json::array({make_problem(
        "model_attributes_type", Json::array({"body"}),
        "Input should be a valid dictionary or object to extract fields from", *value)}));
  }
  return JsonBody(std::move(*value));
}

void JsonBody::_problem(const char* type, const char* key, const char* msg, const Json& input) {
  _problems.push_back(make_problem(type, Json::array({"body", key}), msg, input));
}

std::string JsonBody::string(const char* key) {
  auto it = _value.find(key);
  if (it == _value.end()) {
    _problem("missing", key, "Field required", _value);
    return {};
  }
  if (!it->is_string()) {
    _problem("string_type", key, "Input should be a valid string", *it);
    return {};
  }
  return it->get<std::string>();
}

std::string JsonBody::string(const char* key, const std::string& fallback) {
  if (!_value.contains(key)) return fallback;
  return string(key);
}

bool JsonBody::boolean(const char* key, bool fallback) {
  auto it = _value.find(key);
  if (it == _value.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  _problem("bool_type", key, "Input should be a valid boolean", *it);
  return fallback;
}

std::int64_t JsonBody::integer(const char* key, std::int64_t fallback) {
  auto it = _value.find(key);
  if (it == _value.end()) return fallback;
  if (it->is_number_unsigned()) {
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = it->get<std::uint64_t>();
    return static_cast<std::int64_t>(value > MAX ? MAX : value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  _problem("int_type", key, "Input should be a valid integer", *it);
  return fallback;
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
    throw ValidationError(Json::array({make_problem(
        "int_parsing", Json::array({"path", name}),
        "Input should be a valid integer, unable to parse string as an integer", text)}));
  }
  return value;
}

}  // namespace corvane::http
