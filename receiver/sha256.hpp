#pragma once
// The SHA-256 digest of bytes as 64 lower-case hex digits: how tokens are
// stored and how update packages are checked.
#include <string>
#include <string_view>

namespace corvane {

std::string sha256_hex(std::string_view bytes);

}  // namespace corvane
