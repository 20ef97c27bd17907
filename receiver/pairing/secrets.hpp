#pragma once
// The random values pairing hands out, and their comparison.
#include <string>

namespace corvane::pairing {

inline constexpr int CODE_LENGTH = 6;

// A bearer token: 32 random bytes, URL-safe Base64 without padding.
std::string new_token();
// The first 12 hexadecimal digits of a random version-4 UUID.
std::string new_device_id();
// CODE_LENGTH random decimal digits.
std::string new_code();

// Constant-time for texts of equal length; texts of different length differ.
bool equal_in_constant_time(const std::string& a, const std::string& b);

}  // namespace corvane::pairing
