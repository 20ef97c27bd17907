#include "receiver/server/http/access_log.hpp"

#include <atomic>

#include "receiver/log.hpp"

namespace corvane::http {

namespace {
std::atomic<spdlog::level::level_enum> access_level{spdlog::level::info};
}

void set_access_log_level(spdlog::level::level_enum level) { access_level = level; }

void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms) {
  static const log::Logger logger = log::get("receiver.server.http.access_log");
  const spdlog::level::level_enum level = access_level;
  if (!logger->should_log(level)) return;
  logger->log(level, "{} - \"{} {} HTTP/{}.{}\" {} {:.1f}ms", client, log::safe(method),
              log::safe(raw_path), version / 10, version % 10, status, elapsed_ms);
}

}  // namespace corvane::http
