/*
 * Computes SHA-256 digests with libsodium and converts between bytes and hex text. Memory fed in
 * pieces and files read in blocks end in the same finishing step, so both give lower-case hex.
 */
#include "receiver/updater/digest.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace corvane::updater {

namespace {

std::string finish(crypto_hash_sha256_state& state) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

// The header reserves 128 raw bytes for the state without naming libsodium's type; a larger state
// would be written past the member, so the build stops instead.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);

Sha256::Sha256() { crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(_state)); }

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(_state),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalizing consumes the state, so neither update() nor a second hex() may follow on this object.
std::string Sha256::hex() { return finish(*reinterpret_cast<crypto_hash_sha256_state*>(_state)); }

std::string sha256_hex_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.filename().string());
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last block is usually short: a 70000-byte file gives 65536 and then 4464 bytes. gcount()
    // keeps stale buffer content out of the hash.
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // The loop also ends on a read error, which must not pass for the end of the file.
  if (in.bad()) throw std::runtime_error("cannot read " + path.filename().string());
  return finish(state);
}

bool is_hex(std::string_view text, std::size_t bytes) {
  // A 32-byte digest needs exactly 64 digits.
  if (text.size() != bytes * 2) return false;
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

std::string hex_decode(std::string_view text) {
  if (text.size() % 2 != 0 || !is_hex(text, text.size() / 2)) {
    throw std::invalid_argument("not hex text");
  }
  std::string out(text.size() / 2, '\0');
  std::size_t len = 0;
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                 nullptr, &len, nullptr);
  out.resize(len);
  return out;
}

std::string hex_encode(std::string_view bytes) {
  // sodium_bin2hex also writes a terminating NUL, so 2 bytes need room for 5 characters; the NUL
  // is dropped afterwards.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

}  // namespace corvane::updater
