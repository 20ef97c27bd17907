#pragma once
// Whether injected input can reach the program in front. Windows drops input
// from a program into a window of a process of higher integrity (an
// administrator program) and into the secure desktop (a UAC prompt, the lock
// and sign-in screens) while the injection call still reports success; this
// is how the receiver finds out.
//
// The decision is portable and fed by a seam of raw queries, so that it is
// tested anywhere; the win32 implementation answers those queries with the
// system's calls, and other platforms answer `ok` without asking.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane::platform {

enum class ForegroundAccess {
  ok,              // input reaches the program in front
  elevated,        // the program in front runs at a higher integrity level
  secure_desktop,  // the input desktop is not the user's ("Winlogon", UAC)
  unknown,         // the system would not say
};

struct ForegroundState {
  ForegroundAccess access = ForegroundAccess::ok;
  // The program in front (elevated only): its display name.
  std::string app;
  // Why the answer is unknown, for the log.
  std::string detail;

  bool blocked() const {
    return access == ForegroundAccess::elevated || access == ForegroundAccess::secure_desktop;
  }
  bool operator==(const ForegroundState& other) const {
    return access == other.access && app == other.app;
  }
};

// "ok", "elevated", "secure_desktop", "unknown".
const char* foreground_access_name(ForegroundAccess access);
// The reverse; nullopt for any other text.
std::optional<ForegroundAccess> parse_foreground_access(const std::string& name);

// Integrity levels as the mandatory label's RID gives them.
inline constexpr std::uint32_t INTEGRITY_LOW = 0x1000;
inline constexpr std::uint32_t INTEGRITY_MEDIUM = 0x2000;
inline constexpr std::uint32_t INTEGRITY_HIGH = 0x3000;
inline constexpr std::uint32_t INTEGRITY_SYSTEM = 0x4000;

// The raw questions the decision asks, in the order it asks them.
class ForegroundQueries {
 public:
  virtual ~ForegroundQueries() = default;
  // The name of the desktop that receives input, or nullopt when it cannot
  // be opened (the secure desktop refuses a user's program).
  virtual std::optional<std::string> input_desktop_name() = 0;
  // The process of the foreground window; 0 when no window is in front.
  virtual std::uint32_t foreground_process() = 0;
  // This process's integrity level; nullopt when it cannot be read.
  virtual std::optional<std::uint32_t> own_integrity() = 0;
  // Another process's integrity level; nullopt when it cannot be read.
  virtual std::optional<std::uint32_t> process_integrity(std::uint32_t pid) = 0;
  // The program's display name (its file description, else its file name
  // without extension); empty when it cannot be read.
  virtual std::string program_name(std::uint32_t pid) = 0;
};

// The desktop first (nothing reaches a secure desktop, whatever is in
// front), then the foreground process's integrity level against this
// process's. No window in front counts as ok.
ForegroundState decide_foreground(ForegroundQueries& queries);

// The win32 implementation's: the system's answers to those questions, and
// the decision over them.
std::unique_ptr<ForegroundQueries> system_foreground_queries();
ForegroundState system_foreground_state();

}  // namespace corvane::platform
