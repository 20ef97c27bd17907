/*
 * Holds at most one code and decides whether a submitted one matches it. Time is passed in by the
 * caller, and the reason a code ended is handed back for the caller to announce.
 */
#include "receiver/pairing/pending_code.hpp"

#include "receiver/pairing/pairing_log.hpp"
#include "receiver/pairing/secrets.hpp"

namespace corvane::pairing {

const PairingCode& PendingCode::generate(double now) {
  _pending = PairingCode{new_code(), now, now + CODE_EXPIRY_S, 0};
  pairing_logger()->info("New pairing code generated (expires in {}s)",
                         static_cast<int>(CODE_EXPIRY_S));
  return *_pending;
}

bool PendingCode::expire(double now) {
  // The last instant still counts as valid: a code made at 1000 expires at 1300, is accepted at
  // 1300 and refused just after.
  if (!_pending || !(now > _pending->expires_at)) return false;
  _pending.reset();
  pairing_logger()->info("Pairing code expired");
  return true;
}

bool PendingCode::discard() {
  const bool had_code = _pending.has_value();
  _pending.reset();
  return had_code;
}

bool PendingCode::check(const std::string& submitted, double now, std::optional<CodeEnd>& ended) {
  auto logger = pairing_logger();
  if (!_pending) {
    logger->warn("Code verification failed: no pending code");
    return false;
  }
  if (now > _pending->expires_at) {
    logger->warn("Code verification failed: code expired");
    _pending.reset();
    ended = CodeEnd::expired;
    return false;
  }
  // Counted before comparing, so a wrong guess always costs an attempt. With a limit of 5, a
  // correct fifth try still succeeds and a wrong one reports burnt; a sixth is dropped uncompared,
  // leaving `ended` unset because the end was already reported.
  const int attempts = ++_pending->attempts;
  if (attempts > MAX_ATTEMPTS) {
    logger->warn("Code verification failed: too many attempts ({})", attempts);
    _pending.reset();
    return false;
  }
  if (!equal_in_constant_time(submitted, _pending->code)) {
    logger->warn("Code verification failed: wrong code (attempt {}/{})", attempts, MAX_ATTEMPTS);
    // No comparison is left: the code stays pending, but it is of no use.
    if (attempts == MAX_ATTEMPTS) ended = CodeEnd::burnt;
    return false;
  }
  _pending.reset();
  ended = CodeEnd::used;
  return true;
}

}  // namespace corvane::pairing
