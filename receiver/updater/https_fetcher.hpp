#pragma once
// Fetches files of the update feed over HTTPS only (libcurl): the system's
// certificate store or a given CA file, a connect timeout, a stall timeout,
// an overall deadline and a size limit on every transfer, and for a package
// a minimum average rate. A URL of any other scheme, redirects included, is
// refused. A transfer can be cancelled from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "receiver/updater/framework.hpp"

namespace corvane::updater {

inline constexpr long CONNECT_TIMEOUT_S = 15;
// A transfer slower than STALL_BYTES_PER_S for STALL_TIME_S is given up.
inline constexpr long STALL_TIME_S = 30;
inline constexpr long STALL_BYTES_PER_S = 1;
inline constexpr long MAX_REDIRECTS = 5;
// A small file (the index, its signature) must arrive whole within this.
inline constexpr long FETCH_DEADLINE_S = 60;
// A package must arrive at this average rate at least, measured once
// RATE_GRACE_S have passed; its deadline is RATE_GRACE_S plus the time its
// declared size takes at that rate.
inline constexpr std::uint64_t MIN_RATE_BYTES_PER_S = 8 * 1024;
inline constexpr long RATE_GRACE_S = 30;

struct FetchSettings {
  std::string ca_file;  // empty: the system's certificate store
  long connect_timeout_s = CONNECT_TIMEOUT_S;
  long stall_time_s = STALL_TIME_S;
  long deadline_s = FETCH_DEADLINE_S;
  std::uint64_t min_rate_bytes_per_s = MIN_RATE_BYTES_PER_S;
  long rate_grace_s = RATE_GRACE_S;
};

// A failed transfer; what() is worded for the user, reason() is short.
class FetchError : public UpdateError {
 public:
  explicit FetchError(const std::string& what, const char* reason = REASON_UNREACHABLE)
      : UpdateError(what, reason) {}
};

class HttpsFetcher {
 public:
  explicit HttpsFetcher(FetchSettings settings = {});

  // The whole body of `url`, at most `max_bytes`. Throws FetchError.
  std::string fetch(const std::string& url, std::uint64_t max_bytes) const;

  // Writes the body of `url` to `target` (created or truncated), at most
  // `size` bytes, at the minimum average rate and within the deadline that
  // `size` gives; `on_bytes` gets the count of each chunk as it arrives.
  // Throws FetchError; a partly written file is left to the caller.
  void fetch_to_file(const std::string& url, const std::filesystem::path& target,
                     std::uint64_t size, const std::function<void(std::uint64_t)>& on_bytes) const;

  // Any thread: the running transfer, and every later one until
  // clear_cancel(), ends with a FetchError of REASON_CANCELLED.
  void cancel() const { _cancelled = true; }
  void clear_cancel() const { _cancelled = false; }
  bool cancelled() const { return _cancelled; }

  // Throws FetchError unless `url` is an https:// URL.
  static void require_https(const std::string& url);

 private:
  FetchSettings _settings;
  mutable std::atomic<bool> _cancelled{false};
};

}  // namespace corvane::updater
