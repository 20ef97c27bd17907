#include "receiver/json.hpp"

namespace corvane {
namespace {

// Thrown from the parser's callback to stop it at the first level too deep.
struct TooDeep {};

// The offset of the bracket that opens the first level beyond the limit.
// Only called once the parser has read that far, so the text before it is
// valid JSON and brackets inside strings are the only ones to skip.
std::size_t too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

}  // namespace

std::optional<Json> parse_outside_json(std::string_view text, JsonRefusal* refusal) {
  // The callback sees each container as it opens, with the number of
  // containers around it: the top level has depth 0.
  auto limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= MAX_JSON_DEPTH) {
      throw TooDeep{};
    }
    return true;
  };
  JsonRefusal why;
  try {
    return Json::parse(text, limit_depth);
  } catch (const Json::parse_error& e) {
    why.byte = e.byte > 0 ? e.byte - 1 : 0;
  } catch (const Json::out_of_range&) {
    // A number too large for a double; the parser does not say where.
    why.reason = JsonRefusal::Reason::number_out_of_range;
  } catch (const TooDeep&) {
    why.reason = JsonRefusal::Reason::too_deep;
    why.byte = too_deep_at(text);
  }
  if (refusal) *refusal = why;
  return std::nullopt;
}

}  // namespace corvane
