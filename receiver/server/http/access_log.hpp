#pragma once
// One INFO line per request: client, method, path without its query
// string (at most MAX_LOGGED_TARGET_BYTES of it), status and the time taken.
//
// Refusals (4xx) are what anyone on the network can cause at will, so that
// they cannot push everything else out of the log: each client address has
// REFUSALS_LOGGED_PER_WINDOW refusal lines per REFUSAL_WINDOW; the rest of
// the window's refusals are counted and told in one summary line after it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/common.h>

namespace corvane::http {

inline constexpr std::size_t MAX_LOGGED_TARGET_BYTES = 200;
inline constexpr std::size_t REFUSALS_LOGGED_PER_WINDOW = 10;
inline constexpr std::chrono::seconds REFUSAL_WINDOW{60};
// Addresses tracked at once; refusals from further ones share one tally.
inline constexpr std::size_t MAX_TRACKED_ADDRESSES = 1024;

class AccessLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(const std::string& line)>;

  explicit AccessLog(Sink sink, Clock clock = std::chrono::steady_clock::now);

  // `client` is "address:port" (or "[v6 address]:port", or "-").
  void log(const std::string& client, const std::string& method, const std::string& raw_path,
           unsigned version, int status, double elapsed_ms);

  // Whether refusals from `address` are being counted instead of logged
  // now; code that would log a refusal of its own leaves it out then.
  bool collapsed(const std::string& address);

 private:
  struct Tally {
    std::chrono::steady_clock::time_point window_start;
    std::size_t logged = 0;
    std::size_t unlogged = 0;
  };

  // Tells and forgets the tallies whose window has ended. Locked.
  void _summarise_ended(std::chrono::steady_clock::time_point now);
  void _summarise(const std::string& address, const Tally& tally);
  // Whether this refusal gets its own line. Locked.
  bool _count_refusal(const std::string& address, std::chrono::steady_clock::time_point now);

  Sink _sink;
  Clock _clock;
  std::mutex _mutex;
  std::map<std::string, Tally> _tallies;
  std::chrono::steady_clock::time_point _last_sweep{};
};

// The process's access log, writing to the logger
// "receiver.server.http.access_log".
void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms);

// Whether refusals from `address` (without a port) are being collapsed in
// the process's access log.
bool refusals_collapsed(const std::string& address);

// The level of those lines: INFO unless set. A console that a person reads
// sets DEBUG, so that a page load's two dozen lines do not push the pairing
// code out of sight.
void set_access_log_level(spdlog::level::level_enum level);

}  // namespace corvane::http
