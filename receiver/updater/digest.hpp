#pragma once
// SHA-256 digests as lower-case hex text, of bytes in memory or of a file.
#include <filesystem>
#include <string>
#include <string_view>

#include "receiver/sha256.hpp"

namespace corvane::updater {

using corvane::sha256_hex;

// A SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  std::string hex();  // ends the digest

 private:
  alignas(16) unsigned char _state[128];
};

// Throws std::runtime_error when the file cannot be read.
std::string sha256_hex_of_file(const std::filesystem::path& path);

// Whether `text` is exactly `bytes` * 2 hex digits.
bool is_hex(std::string_view text, std::size_t bytes);
// Decodes hex text; throws std::invalid_argument when it is not hex.
std::string hex_decode(std::string_view text);
std::string hex_encode(std::string_view bytes);

}  // namespace corvane::updater
