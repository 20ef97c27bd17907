#pragma once
#include <string>

namespace corvane::http {

// One INFO line per request: client, method, path without its query
// string, status and the time taken.
void log_access(const std::string& client, const std::string& method, const std::string& raw_path,
                unsigned version, int status, double elapsed_ms);

}  // namespace corvane::http
