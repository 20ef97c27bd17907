#pragma once
// The feed's Ed25519 signing key: a file holding the 64-byte secret key as
// hex on one line, readable by its owner only, never part of the repository.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::release {

struct SigningKey {
  std::string secret;  // crypto_sign_SECRETKEYBYTES
  std::string public_key_hex() const;
  std::string sign(std::string_view message) const;  // detached, 64 bytes
};

// Makes a new key and writes it to `path`, which must not exist yet.
SigningKey generate_key(const std::filesystem::path& path);
// Throws std::runtime_error when the file is missing or not a key.
SigningKey read_key(const std::filesystem::path& path);

}  // namespace corvane::release
