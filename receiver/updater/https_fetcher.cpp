/*
 * Downloads over HTTPS with libcurl, either into memory or into a file. Both public methods fill a
 * Sink with their limits and a write function and pass it to run, which sets up the transfer and
 * turns libcurl's result into a FetchError with a reason for the user. During the transfer on_data
 * and on_progress work on that Sink; they stop it by their return value and leave a flag telling
 * why. The fetcher's cancel flag is shared with both methods through a pointer in the Sink.
 */
#include "receiver/updater/https_fetcher.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace corvane::updater {

namespace {

// curl_global_init runs once per process, whichever thread comes first. Its result is kept, so
// after a failure each later transfer fails too instead of using an uninitialised library.
void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw FetchError("The network library could not be started.");
}

// The state of one transfer, shared by run and the two callbacks. It must stay in place until
// curl_easy_perform returns, since libcurl holds its address. A min_rate of 0 turns the
// average-rate check off.
struct Sink {
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  std::function<bool(const char*, std::size_t)> write;
  // A package: the average rate it must keep once the grace time is over.
  std::uint64_t min_rate = 0;
  long grace_s = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const std::atomic<bool>* cancelled = nullptr;
  bool too_slow = false;
};

// libcurl's progress hook: ends the transfer when it is cancelled or falls
// below its minimum average rate.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  // A non-zero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK, the same code for a cancel
  // and for a slow transfer; only too_slow tells them apart.
  if (sink->cancelled && sink->cancelled->load()) return 1;
  if (sink->min_rate > 0) {
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sink->started).count();
    // The average runs from the start, grace time included. With a grace of 30 s and a rate of
    // 1024 bytes/s, a transfer at 40 s must have received 40960 bytes.
    if (elapsed > static_cast<double>(sink->grace_s) &&
        static_cast<double>(sink->received) < elapsed * static_cast<double>(sink->min_rate)) {
      sink->too_slow = true;
      return 1;
    }
  }
  return 0;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // The limit itself is allowed: with max_bytes 100 and 90 received, a block of 10 passes and one
  // of 11 ends the transfer before any of it is written.
  if (sink->received + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->received += n;
  return sink->write(data, n) ? n : 0;
}

std::string url_for_message(const std::string& url) {
  // Credentials a deployment put into the URL (user:password@, the query)
  // never appear in a message.
  std::string shown = url.substr(0, url.find_first_of("?#"));
  auto scheme_end = shown.find("://");
  if (scheme_end != std::string::npos) {
    auto host_start = scheme_end + 3;
    auto at = shown.find('@', host_start);
    if (at != std::string::npos && at < shown.find('/', host_start)) {
      shown.erase(host_start, at + 1 - host_start);
    }
  }
  return shown;
}

void run(const FetchSettings& settings, const std::string& url, long deadline_s, Sink& sink) {
  HttpsFetcher::require_https(url);
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw FetchError("The network library could not be started.");
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // require_https sees only the first URL; this keeps redirects on HTTPS as well.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
  // Where the TLS backend checks revocation (Schannel), a certificate whose
  // CA publishes no revocation list (a private feed's) is still accepted; a
  // revoked one never is.
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, STALL_BYTES_PER_S);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.stall_time_s);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, deadline_s);
  // libcurl calls the progress hook only with NOPROGRESS off; without this line neither cancelling
  // nor the minimum rate would work.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
  // Refuses a file whose announced size is too large before its data arrives. on_data still
  // counts, because a server need not announce a size.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Makes HTTP statuses from 400 up an error, so that an error page is not stored as an index or a
  // package.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Corvane-updater");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  if (sink.cancelled && sink.cancelled->load()) {
    throw FetchError("The transfer was cancelled.", REASON_CANCELLED);
  }
  // Restarts the clock set when the Sink was made, so that the setup above does not count against
  // the rate or the deadline.
  sink.started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return;
  std::string where = url_for_message(url);
  if (rc == CURLE_ABORTED_BY_CALLBACK && sink.too_slow) {
    throw FetchError("The update feed sent " + where + " more slowly than " +
                         std::to_string(sink.min_rate / 1024) + " KiB/s; it was given up.",
                     REASON_TOO_SLOW);
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    throw FetchError("The transfer of " + where + " was cancelled.", REASON_CANCELLED);
  }
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sink.started).count();
  // libcurl reports connect timeouts and stalls with this same code, so the elapsed time decides
  // whether the overall deadline was the cause. Half a second of slack covers timer differences: a
  // deadline of 60 s matches from 59.5 s on. The other timeouts fall through to the general
  // message at the end.
  if (rc == CURLE_OPERATION_TIMEDOUT && deadline_s > 0 &&
      elapsed >= static_cast<double>(deadline_s) - 0.5) {
    throw FetchError("The update feed did not send " + where + " within " +
                         std::to_string(deadline_s) + " s; it was given up.",
                     sink.min_rate > 0 ? REASON_TOO_SLOW : REASON_UNREACHABLE);
  }
  if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
    std::string detail = error[0] ? error : curl_easy_strerror(rc);
    throw FetchError("The update feed's certificate is not trusted (" + where + "): " + detail,
                     REASON_CERTIFICATE);
  }
  // A write stopped by on_data arrives as a plain write error; the flag separates too much data
  // from a failed disk write.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    throw FetchError("The update feed sent more data than expected for " + where + ".",
                     REASON_INVALID);
  }
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    throw FetchError("The update feed answered HTTP " + std::to_string(status) + " for " + where +
                     ".");
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    throw FetchError("The update feed redirected to a location that is not HTTPS (" + where +
                     "); it was refused.");
  }
  std::string detail = error[0] ? error : curl_easy_strerror(rc);
  throw FetchError("Could not download " + where + " from the update feed: " + detail);
}

}  // namespace

HttpsFetcher::HttpsFetcher(FetchSettings settings) : _settings(std::move(settings)) {}

void HttpsFetcher::require_https(const std::string& url) {
  std::string scheme = url.substr(0, url.find("://"));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (url.find("://") == std::string::npos || scheme != "https") {
    throw FetchError(
        "The update feed must be reached over HTTPS; \"" + url_for_message(url) + "\" was refused.",
        REASON_NO_FEED);
  }
}

// Leaves min_rate at 0, so only the connect, stall and overall time limits apply. On failure the
// partly filled body is dropped with the exception.
std::string HttpsFetcher::fetch(const std::string& url, std::uint64_t max_bytes) const {
  std::string body;
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.write = [&](const char* data, std::size_t n) {
    body.append(data, n);
    return true;
  };
  sink.cancelled = &_cancelled;
  run(_settings, url, _settings.deadline_s, sink);
  return body;
}

void HttpsFetcher::fetch_to_file(const std::string& url, const std::filesystem::path& target,
                                 std::uint64_t size,
                                 const std::function<void(std::uint64_t)>& on_bytes) const {
  // Checked before the file is opened, so a refused URL does not truncate an existing target.
  require_https(url);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out)
    throw FetchError("Could not create " + target.filename().string() + " in the update folder.",
                     REASON_DISK);
  Sink sink;
  sink.max_bytes = size;
  sink.write = [&](const char* data, std::size_t n) {
    out.write(data, static_cast<std::streamsize>(n));
    if (!out) return false;
    // Reports the size of this block, not the running total; the caller has to add them up.
    if (on_bytes) on_bytes(n);
    return true;
  };
  sink.cancelled = &_cancelled;
  // At least 1, because the deadline divides by it and a positive rate is what marks a package in
  // run.
  sink.min_rate = std::max<std::uint64_t>(_settings.min_rate_bytes_per_s, 1);
  sink.grace_s = _settings.rate_grace_s;
  // The time the minimum rate would need, plus the grace time and one second for the rounded-down
  // division: 1 MiB at 16384 bytes/s with 30 s of grace gives 30 + 64 + 1 = 95 s.
  long deadline = _settings.rate_grace_s + static_cast<long>(size / sink.min_rate) + 1;
  try {
    run(_settings, url, deadline, sink);
  } catch (const FetchError&) {
    // A failed write reaches run only as a general transfer error; the stream's state shows that
    // the disk was the cause, so the reason is replaced.
    if (!out) {
      throw FetchError("Could not write " + target.filename().string() + " to disk.", REASON_DISK);
    }
    throw;
  }
  // Closing flushes what is still buffered, so a full disk may show only here. The stream must be
  // tested again before the download counts as done.
  out.close();
  if (!out) {
    throw FetchError("Could not write " + target.filename().string() + " to disk.", REASON_DISK);
  }
}

}  // namespace corvane::updater
