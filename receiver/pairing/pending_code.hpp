#pragma once
// The one pairing code that may be pending: its lifetime and its attempts.
#include <optional>
#include <string>

namespace corvane::pairing {

inline constexpr double CODE_EXPIRY_S = 300;
inline constexpr int MAX_ATTEMPTS = 5;

struct PairingCode {
  std::string code;
  double created_at = 0;
  double expires_at = 0;
  int attempts = 0;
};

// Why the pending code stopped being usable.
enum class CodeEnd {
  used,     // a successful verification
  expired,  // its time ran out
  burnt,    // its last attempt was a wrong code
  reset,    // reset() discarded it
};

// Not thread-safe: its owner holds the lock.
class PendingCode {
 public:
  // Replaces any pending code with a new one valid for CODE_EXPIRY_S.
  const PairingCode& generate(double now);
  const std::optional<PairingCode>& current() const { return _pending; }
  // Discards the code when its time has run out; false when there is none
  // or it is still valid.
  bool expire(double now);
  // Drops the code; true when there was one.
  bool discard();

  // Counts an attempt and compares `submitted` with the code. A match uses
  // the code up. `ended` is set when the code stopped being usable.
  bool check(const std::string& submitted, double now, std::optional<CodeEnd>& ended);

 private:
  std::optional<PairingCode> _pending;
};

}  // namespace corvane::pairing
