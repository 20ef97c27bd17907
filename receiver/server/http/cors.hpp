#pragma once
// Cross-origin policy: answers preflight requests and adds the allow
// headers to responses of requests that carry an Origin.
#include <string>
#include <vector>

#include "receiver/server/http/request.hpp"
#include "receiver/server/http/response.hpp"

namespace corvane::http {

struct CorsPolicy {
  std::vector<std::string> allow_methods;  // allowed origins and headers: any
  int max_age_s = 600;

  static bool is_preflight(const Request& request);

  // The answer to a preflight; `route_allows` is false when the route the
  // preflight asks about opts out of cross-origin access.
  Response preflight(const Request& request, bool route_allows) const;

  // Adds the allow-origin header to an ordinary response.
  void apply(const Request& request, Response& response) const;
};

}  // namespace corvane::http
