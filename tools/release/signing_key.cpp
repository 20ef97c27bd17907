/*
 * Creates, loads and uses an Ed25519 key through libsodium. A key lives in memory as 64 raw bytes,
 * the 32-byte seed followed by the 32-byte public key, and on disk as 128 hex digits. Both ways of
 * obtaining a key initialise the library first, which signing relies on.
 */
#include "tools/release/signing_key.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "receiver/platform/new_file.hpp"
#include "receiver/updater/digest.hpp"

namespace corvane::release {

namespace fs = std::filesystem;

namespace {
// sodium_init returns 1 when already initialised, so repeated calls pass.
void init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

std::string SigningKey::public_key_hex() const {
  // The secret key's second half is the public key.
  return updater::hex_encode(std::string_view(secret).substr(crypto_sign_SEEDBYTES));
}

// Returns raw bytes, not hex. libsodium gets no length for the secret, so it must hold all 64
// bytes.
std::string SigningKey::sign(std::string_view message) const {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  return signature;
}

SigningKey generate_key(const fs::path& path) {
  init();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  SigningKey key{std::string(reinterpret_cast<char*>(sk), sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  std::error_code ec;
  auto file = platform::NewFile::create(path, ec);
  if (!file) throw std::runtime_error("cannot create " + path.string() + ": " + ec.message());
  // Runs while the file is still empty; a failure here throws before the secret is written.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  file->write(updater::hex_encode(key.secret) + "\n");
  file->close();
  return key;
}

SigningKey read_key(const fs::path& path) {
  init();
  std::ifstream in(path);
  std::string hex;
  // Extraction stops at whitespace, which drops the newline written after the hex.
  if (!in || !(in >> hex)) throw std::runtime_error("cannot read the signing key " + path.string());
  if (!updater::is_hex(hex, crypto_sign_SECRETKEYBYTES)) {
    throw std::runtime_error(path.string() + " is not a signing key (keygen writes one)");
  }
  SigningKey key{updater::hex_decode(hex)};
  // The stored public half must belong to the secret half.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // This merely copies bytes 32 to 63, while the seed call below recomputes the public key from
  // bytes 0 to 31, so an altered digit in the stored public half makes them differ.
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(key.secret.data()));
  unsigned char seed_pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char seed_sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(seed_pk, seed_sk,
                           reinterpret_cast<const unsigned char*>(key.secret.data()));
  sodium_memzero(seed_sk, sizeof seed_sk);
  if (sodium_memcmp(pk, seed_pk, sizeof pk) != 0) {
    throw std::runtime_error(path.string() + " is not a valid signing key");
  }
  return key;
}

}  // namespace corvane::release
