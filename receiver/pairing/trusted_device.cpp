#include "receiver/pairing/trusted_device.hpp"

namespace corvane::pairing {

void to_json(Json& j, const TrustedDevice& device) {
  j = Json::object();
  j["device_id"] = device.device_id;
  j["token_sha256"] = device.token_sha256;
  j["name"] = device.name;
  j["created_at"] = device.created_at;
  j["expires_at"] = device.expires_at;
  j["last_seen"] = device.last_seen;
}

Json public_json(const TrustedDevice& device) {
  Json j = Json::object();
  j["device_id"] = device.device_id;
  j["name"] = device.name;
  j["created_at"] = device.created_at;
  j["expires_at"] = device.expires_at;
  j["last_seen"] = device.last_seen;
  return j;
}

std::string serialize_devices(const std::vector<TrustedDevice>& devices) {
  const Json list = devices;
  // Invalid UTF-8 in a name becomes U+FFFD rather than making the list unsavable.
  std::string text = list.dump(2, ' ', true, Json::error_handler_t::replace);
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace corvane::pairing
