#pragma once
#include <string>

#include <spdlog/common.h>

namespace corvane::http {

// One line per request: client, method, path without its query string,
// status and the time taken.
void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms);

// The level of those lines: INFO unless set. A console that a person reads
// sets DEBUG, so that a page load's two dozen lines do not push the pairing
// code out of sight.
void set_access_log_level(spdlog::level::level_enum level);

}  // namespace corvane::http
