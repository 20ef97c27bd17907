#include "receiver/wire_values.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace corvane::wire {

bool is_number(const Json& value) noexcept { return value.is_number() || value.is_boolean(); }

double to_number(const Json& value, std::string_view name) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  throw TypeError(std::string(name) + " must be a number, not " + value.type_name());
}

bool is_empty(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return !value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
    case Json::value_t::number_float: return value.get<double>() == 0.0;
    case Json::value_t::string: return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return value.empty();
    default: return false;
  }
}

const Json* find_member(const Json& message, std::string_view key) {
  if (!message.is_object()) {
    throw TypeError(std::string("message must be an object, not ") + message.type_name());
  }
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

Json member_or(const Json& message, std::string_view key, Json fallback) {
  const Json* value = find_member(message, key);
  if (value) return *value;
  return fallback;
}

double number_member(const Json& message, std::string_view key, double fallback) {
  const Json* value = find_member(message, key);
  return value ? to_number(*value, key) : fallback;
}

WireInteger integer_member(const Json& message, std::string_view key, std::int64_t fallback) {
  const Json* member = find_member(message, key);
  if (member == nullptr) return WireInteger{fallback, std::to_string(fallback)};
  if (member->is_boolean()) {
    std::int64_t value = member->get<bool>() ? 1 : 0;
    return WireInteger{value, std::to_string(value)};
  }
  if (member->is_number_unsigned()) {
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = member->get<std::uint64_t>();
    return WireInteger{static_cast<std::int64_t>(value > MAX ? MAX : value), std::to_string(value)};
  }
  if (member->is_number_integer()) {
    std::int64_t value = member->get<std::int64_t>();
    return WireInteger{value, std::to_string(value)};
  }
  throw TypeError(std::string(key) + " must be an integer, not " + member->type_name());
}

double round_half_even(double value) noexcept { return std::nearbyint(value); }

double round_tenth(double value) noexcept {
  if (!std::isfinite(value)) return value;
  // Fixed notation with one decimal is exact for every finite double: the
  // digits of the largest one plus sign, point and tenth fit in 320 chars.
  std::array<char, 320> text{};
  const auto printed =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  double rounded = value;
  std::from_chars(text.data(), printed.ptr, rounded);
  return rounded;
}

}  // namespace corvane::wire
