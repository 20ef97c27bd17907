#include "receiver/server/http/cors.hpp"

#include <algorithm>

namespace corvane::http {

bool CorsPolicy::is_preflight(const Request& request) {
  return request.method == "OPTIONS" && request.header("Origin").has_value() &&
         request.header("Access-Control-Request-Method").has_value();
}

Response CorsPolicy::preflight(const Request& request, bool route_allows) const {
  std::string method = request.header("Access-Control-Request-Method").value_or("");
  bool allowed = route_allows && std::find(allow_methods.begin(), allow_methods.end(), method) !=
                                     allow_methods.end();
  Response response = text_response(allowed ? 200 : 400, allowed ? "OK" : "Disallowed CORS method");
  std::string methods;
  for (const auto& m : allow_methods) methods += (methods.empty() ? "" : ", ") + m;
  response.set_header("Access-Control-Allow-Methods", methods);
  response.set_header("Access-Control-Max-Age", std::to_string(max_age_s));
  if (auto requested = request.header("Access-Control-Request-Headers")) {
    response.set_header("Access-Control-Allow-Headers", *requested);
  }
  if (allowed) response.set_header("Access-Control-Allow-Origin", "*");
  return response;
}

void CorsPolicy::apply(const Request& request, Response& response) const {
  if (request.header("Origin")) response.set_header("Access-Control-Allow-Origin", "*");
}

}  // namespace corvane::http
