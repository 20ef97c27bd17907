#pragma once
// The single-controller slot: at most one control session holds it, and only
// the claim that holds it frees it.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::pairing {

// Not thread-safe: its owner holds the lock.
class ConnectionSlot {
 public:
  // Claims the slot for `device_id`; nullopt when it is held.
  std::optional<std::uint64_t> claim(const std::string& device_id);
  // Frees the slot if `claim` still holds it; false otherwise.
  bool release(std::uint64_t claim);
  // Sets the flag without a claim (the tray and tests).
  void force(bool connected);

  bool connected() const { return _connected; }
  // The device that holds the slot; empty when free or unnamed.
  const std::string& device_id() const { return _connected ? _device_id : _none; }

 private:
  bool _connected = false;
  std::uint64_t _last_claim = 0;
  std::uint64_t _current_claim = 0;
  std::string _device_id;
  std::string _none;
};

}  // namespace corvane::pairing
