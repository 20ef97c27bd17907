#pragma once
#include <chrono>
#include <cstddef>

namespace corvane::http {

inline constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_BODY_BYTES = 64 * 1024;
// Waiting for a request (idle keep-alive included) and reading it whole.
inline constexpr std::chrono::seconds REQUEST_READ_TIMEOUT{30};
inline constexpr std::chrono::seconds WRITE_TIMEOUT{30};
// A new connection's first byte; a client that connects and says nothing
// holds a place no longer than this.
inline constexpr std::chrono::seconds FIRST_BYTE_TIMEOUT{5};

}  // namespace corvane::http
