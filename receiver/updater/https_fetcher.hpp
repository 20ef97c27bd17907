#pragma once
// Fetches files of the update feed over HTTPS only (libcurl): the system's
// certificate store or a given CA file, a connect timeout, a stall timeout
// and a size limit on every transfer. A URL of any other scheme, redirects
// included, is refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvane::updater {

inline constexpr long CONNECT_TIMEOUT_S = 15;
// A transfer slower than STALL_BYTES_PER_S for STALL_TIME_S is given up.
inline constexpr long STALL_TIME_S = 30;
inline constexpr long STALL_BYTES_PER_S = 1;
inline constexpr long MAX_REDIRECTS = 5;

struct FetchSettings {
  std::string ca_file;  // empty: the system's certificate store
  long connect_timeout_s = CONNECT_TIMEOUT_S;
  long stall_time_s = STALL_TIME_S;
};

// A failed transfer; what() is worded for the user.
class FetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpsFetcher {
 public:
  explicit HttpsFetcher(FetchSettings settings = {});

  // The whole body of `url`, at most `max_bytes`. Throws FetchError.
  std::string fetch(const std::string& url, std::uint64_t max_bytes) const;

  // Writes the body of `url` to `target` (created or truncated), at most
  // `max_bytes`; `on_bytes` gets the count of each chunk as it arrives.
  // Throws FetchError; a partly written file is left to the caller.
  void fetch_to_file(const std::string& url, const std::filesystem::path& target,
                     std::uint64_t max_bytes,
                     const std::function<void(std::uint64_t)>& on_bytes) const;

  // Throws FetchError unless `url` is an https:// URL.
  static void require_https(const std::string& url);

 private:
  FetchSettings _settings;
};

}  // namespace corvane::updater
