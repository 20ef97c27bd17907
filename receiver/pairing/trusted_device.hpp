#pragma once
// A device that paired, and the bytes of devices.json that list them.
#include <string>
#include <vector>

#include "receiver/json.hpp"

namespace corvane::pairing {

struct TrustedDevice {
  std::string device_id;
  std::string token_sha256;
  std::string name;
  double created_at = 0;
  double expires_at = 0;
  double last_seen = 0;

  bool expired(double now) const { return now > expires_at; }
};

// The stored form: every member, in devices.json's order.
void to_json(Json& j, const TrustedDevice& device);
// The phone's form: the stored one without the token's digest.
Json public_json(const TrustedDevice& device);

// The exact bytes of devices.json for a list of devices.
std::string serialize_devices(const std::vector<TrustedDevice>& devices);

}  // namespace corvane::pairing
