#pragma once
// The JSON type used throughout: objects keep the order in which keys are
// inserted, so replies and files come out in the documented key order.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {
using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in JSON that comes from outside.
// Copying, printing and comparing a value recurse once per level, so a
// value nested without bound could exhaust the stack; no message or body of
// the protocol nests more than a few levels.
inline constexpr int MAX_JSON_DEPTH = 64;

// Why outside JSON text was refused.
struct JsonRefusal {
  enum class Reason { invalid, too_deep, number_out_of_range };
  Reason reason = Reason::invalid;
  std::size_t byte = 0;  // offset of the byte where parsing stopped
};

// Parses outside JSON text. Refuses text that is not JSON, a number beyond
// the range of a double (1e309), and nesting deeper than MAX_JSON_DEPTH;
// `refusal` (when given) then says where.
std::optional<Json> parse_outside_json(std::string_view text, JsonRefusal* refusal = nullptr);
}  // namespace corvane
