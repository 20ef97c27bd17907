#include "receiver/server/http/access_log.hpp"

#include "receiver/log.hpp"

namespace corvane::http {

void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms) {
  static const log::Logger logger = log::get("receiver.server.http.access_log");
  if (!logger->should_log(spdlog::level::info)) return;
  logger->info("{} - \"{} {} HTTP/{}.{}\" {} {:.1f}ms", client, log::safe(method),
               log::safe(raw_path), version / 10, version % 10, status, elapsed_ms);
}

}  // namespace corvane::http
