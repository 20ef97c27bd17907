#include "receiver/pairing/trusted_device.hpp"

namespace corvane::pairing {

Json TrustedDevice::to_dict() const {
  Json j = Json::object();
  j["device_id"] = device_id;
  j["token_sha256"] = token_sha256;
  j["name"] = name;
  j["created_at"] = created_at;
  j["expires_at"] = expires_at;
  j["last_seen"] = last_seen;
  return j;
}

Json TrustedDevice::to_public_dict() const {
  Json j = Json::object();
  j["device_id"] = device_id;
  j["name"] = name;
  j["created_at"] = created_at;
  j["expires_at"] = expires_at;
  j["last_seen"] = last_seen;
  return j;
}

std::string serialize_devices(const std::vector<TrustedDevice>& devices) {
  Json list = Json::array();
  for (const auto& device : devices) list.push_back(device.to_dict());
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
