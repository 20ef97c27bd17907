#pragma once
// The value rules of the control protocol, shared by every message handler.
// The phone's side is dynamically typed, so a message may carry any JSON
// value in any member; these helpers read members the way that peer does:
// true and false count as 1 and 0 where a number is expected; null, false, 0,
// "", [] and {} count as empty; an absent member takes its default, while a
// member that is present is used as it is, even when it is null.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "receiver/json.hpp"

namespace corvane::wire {

// A value has a type that its member does not accept. The control session
// turns it into its failure.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for values that count as numbers: numbers, true and false.
bool is_number(const Json& value) noexcept;

// The value as a number: true gives 1, false 0. Throws TypeError, naming
// the member `name`, for a text, null, an array or an object.
double to_number(const Json& value, std::string_view name);

// True for null, false, 0, an empty text, an empty array, an empty object.
bool is_empty(const Json& value);

// The member `key` of `message`, or nullptr when it is absent. Throws
// TypeError when `message` is not an object.
const Json* find_member(const Json& message, std::string_view key);

// The member `key` of `message`, or `fallback` when it is absent.
Json member_or(const Json& message, std::string_view key, Json fallback);

// The member `key` as a number (see to_number), or `fallback` when absent.
double number_member(const Json& message, std::string_view key, double fallback);

// An integer member as read, with its decimal text as received (exact even
// beyond int64, where `value` is the largest int64).
struct WireInteger {
  std::int64_t value = 0;
  std::string text;
};

// The member `key` as an integer: an integer, true (1) or false (0), or
// `fallback` when absent. Throws TypeError for any other value, a fraction
// included.
WireInteger integer_member(const Json& message, std::string_view key, std::int64_t fallback);

// The nearest whole number, ties to even: 2.5 gives 2, 3.5 gives 4.
double round_half_even(double value) noexcept;

// The nearest tenth of the exact binary value of `value`, ties to the even
// tenth: the number that "%.1f" prints. 0.35 gives 0.3 (it is stored as
// 0.34999...), 0.25 gives 0.2.
double round_tenth(double value) noexcept;

}  // namespace corvane::wire
