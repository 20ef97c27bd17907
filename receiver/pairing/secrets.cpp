#include "receiver/pairing/secrets.hpp"

#include <sodium.h>

#include <cstddef>

namespace corvane::pairing {
namespace {

constexpr std::size_t TOKEN_BYTES = 32;
constexpr std::size_t DEVICE_ID_LENGTH = 12;

}  // namespace

bool equal_in_constant_time(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[TOKEN_BYTES];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  char text[sodium_base64_ENCODED_LEN(TOKEN_BYTES, variant)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, variant);
  sodium_memzero(bytes, sizeof bytes);
  std::string token(text);
  sodium_memzero(text, sizeof text);
  return token;
}

std::string new_device_id() {
  unsigned char uuid[16];
  randombytes_buf(uuid, sizeof uuid);
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0f) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3f) | 0x80);
  char hex[sizeof uuid * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, uuid, sizeof uuid);
  return std::string(hex, DEVICE_ID_LENGTH);
}

std::string new_code() {
  std::string code;
  for (int i = 0; i < CODE_LENGTH; ++i) code += static_cast<char>('0' + randombytes_uniform(10));
  return code;
}

}  // namespace corvane::pairing
