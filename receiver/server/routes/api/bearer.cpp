#include "receiver/server/routes/api/bearer.hpp"

#include "receiver/pairing/manager.hpp"

namespace corvane::routes::api {

std::string bearer_token(const std::string& authorization) {
  static const std::string scheme = "Bearer ";
  std::string out;
  out.reserve(authorization.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = authorization.find(scheme, pos);
    if (found == std::string::npos) break;
    out.append(authorization, pos, found - pos);
    pos = found + scheme.size();
  }
  out.append(authorization, pos, std::string::npos);
  return out;
}

std::optional<http::Response> check_bearer(const http::Request& request,
                                           pairing::PairingManager& manager) {
  std::string token = bearer_token(request.header("Authorization").value_or(""));
  if (manager.validate_token(token)) return std::nullopt;
  return http::detail_response(401, "invalid_token");
}

}  // namespace corvane::routes::api
