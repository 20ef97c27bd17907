#include "receiver/updater/https_fetcher.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace corvane::updater {

namespace {

void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw FetchError("The network library could not be started.");
}

struct Sink {
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  std::function<bool(const char*, std::size_t)> write;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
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

void run(const FetchSettings& settings, const std::string& url, Sink& sink) {
  HttpsFetcher::require_https(url);
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw FetchError("The network library could not be started.");
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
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
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Corvane-updater");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return;
  std::string where = url_for_message(url);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    throw FetchError("The update feed sent more data than expected for " + where + ".");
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
    throw FetchError("The update feed must be reached over HTTPS; \"" + url_for_message(url) +
                     "\" was refused.");
  }
}

std::string HttpsFetcher::fetch(const std::string& url, std::uint64_t max_bytes) const {
  std::string body;
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.write = [&](const char* data, std::size_t n) {
    body.append(data, n);
    return true;
  };
  run(_settings, url, sink);
  return body;
}

void HttpsFetcher::fetch_to_file(const std::string& url, const std::filesystem::path& target,
                                 std::uint64_t max_bytes,
                                 const std::function<void(std::uint64_t)>& on_bytes) const {
  require_https(url);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out)
    throw FetchError("Could not create " + target.filename().string() + " in the update folder.");
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.write = [&](const char* data, std::size_t n) {
    out.write(data, static_cast<std::streamsize>(n));
    if (!out) return false;
    if (on_bytes) on_bytes(n);
    return true;
  };
  run(_settings, url, sink);
  out.close();
  if (!out) throw FetchError("Could not write " + target.filename().string() + " to disk.");
}

}  // namespace corvane::updater
