#include "receiver/pairing/connection_slot.hpp"

namespace corvane::pairing {

std::optional<std::uint64_t> ConnectionSlot::claim(const std::string& device_id) {
  if (_connected) return std::nullopt;
  _connected = true;
  _current_claim = ++_last_claim;
  _device_id = device_id;
  return _current_claim;
}

bool ConnectionSlot::release(std::uint64_t claim) {
  if (!_connected || _current_claim != claim) return false;
  _connected = false;
  _current_claim = 0;
  return true;
}

void ConnectionSlot::force(bool connected) {
  _connected = connected;
  _current_claim = 0;
}

}  // namespace corvane::pairing
