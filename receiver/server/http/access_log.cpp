#include "receiver/server/http/access_log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <utility>

#include "receiver/log.hpp"

namespace corvane::http {
namespace {

constexpr const char* SHARED_TALLY = "other addresses";

// The address part of "address:port" or "[address]:port".
std::string address_of(const std::string& client) {
  if (!client.empty() && client.front() == '[') {
    auto close = client.find(']');
    return close == std::string::npos ? client : client.substr(1, close - 1);
  }
  auto colon = client.rfind(':');
  return colon == std::string::npos ? client : client.substr(0, colon);
}

// At most MAX_LOGGED_TARGET_BYTES of the target, never cutting a UTF-8
// sequence, with a marker that says how much was left out.
std::string bounded_target(const std::string& raw_path) {
  if (raw_path.size() <= MAX_LOGGED_TARGET_BYTES) return raw_path;
  std::size_t cut = MAX_LOGGED_TARGET_BYTES;
  while (cut > 0 && (static_cast<unsigned char>(raw_path[cut]) & 0xC0) == 0x80) --cut;
  return raw_path.substr(0, cut) + fmt::format("...[{} more bytes]", raw_path.size() - cut);
}

}  // namespace

AccessLog::AccessLog(Sink sink, Clock clock) : _sink(std::move(sink)), _clock(std::move(clock)) {}

void AccessLog::log(const std::string& client, const std::string& method,
                    const std::string& raw_path, unsigned version, int status, double elapsed_ms) {
  const auto now = _clock();
  {
    std::lock_guard lock(_mutex);
    _summarise_ended(now);
    if (status >= 400 && status < 500 && !_count_refusal(address_of(client), now)) return;
  }
  _sink(fmt::format("{} - \"{} {} HTTP/{}.{}\" {} {:.1f}ms", client, log::safe(method),
                    log::safe(bounded_target(raw_path)), version / 10, version % 10, status,
                    elapsed_ms));
}

bool AccessLog::collapsed(const std::string& address) {
  std::lock_guard lock(_mutex);
  auto it = _tallies.find(address);
  if (it == _tallies.end() && _tallies.size() >= MAX_TRACKED_ADDRESSES) {
    it = _tallies.find(SHARED_TALLY);
  }
  return it != _tallies.end() && it->second.logged >= REFUSALS_LOGGED_PER_WINDOW &&
         _clock() - it->second.window_start < REFUSAL_WINDOW;
}

bool AccessLog::_count_refusal(const std::string& address,
                               std::chrono::steady_clock::time_point now) {
  auto it = _tallies.find(address);
  if (it == _tallies.end()) {
    const bool room = _tallies.size() < MAX_TRACKED_ADDRESSES;
    it = _tallies.try_emplace(room ? address : std::string(SHARED_TALLY), Tally{now}).first;
  }
  Tally& tally = it->second;
  if (now - tally.window_start >= REFUSAL_WINDOW) {
    if (tally.unlogged > 0) _summarise(it->first, tally);
    tally = Tally{now};
  }
  if (tally.logged < REFUSALS_LOGGED_PER_WINDOW) {
    ++tally.logged;
    return true;
  }
  ++tally.unlogged;
  return false;
}

void AccessLog::_summarise_ended(std::chrono::steady_clock::time_point now) {
  // A sweep a second is enough for summaries that come a little late.
  if (now - _last_sweep < std::chrono::seconds(1)) return;
  _last_sweep = now;
  for (auto it = _tallies.begin(); it != _tallies.end();) {
    if (now - it->second.window_start >= REFUSAL_WINDOW) {
      if (it->second.unlogged > 0) _summarise(it->first, it->second);
      it = _tallies.erase(it);
    } else {
      ++it;
    }
  }
}

void AccessLog::_summarise(const std::string& address, const Tally& tally) {
  _sink(fmt::format("{} - {} more refused request(s) within {}s not logged one by one",
                    log::safe(address), tally.unlogged, REFUSAL_WINDOW.count()));
}

namespace {

std::atomic<spdlog::level::level_enum> access_level{spdlog::level::info};

AccessLog& process_access_log() {
  static AccessLog access_log([](const std::string& line) {
    static const log::Logger logger = log::get("receiver.server.http.access_log");
    logger->log(access_level.load(), "{}", line);
  });
  return access_log;
}

}  // namespace

void set_access_log_level(spdlog::level::level_enum level) { access_level = level; }

void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms) {
  process_access_log().log(client, method, raw_path, version, status, elapsed_ms);
}

bool refusals_collapsed(const std::string& address) {
  return process_access_log().collapsed(address);
}

}  // namespace corvane::http
