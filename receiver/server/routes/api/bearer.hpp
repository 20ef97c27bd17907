#pragma once
#include <optional>
#include <string>

#include "receiver/server/http/request.hpp"
#include "receiver/server/http/response.hpp"

namespace corvane::pairing {
class PairingManager;
}

namespace corvane::routes::api {

// The token of an Authorization value: the one word after the scheme
// "Bearer" (in any letter case, after one or more blanks), or the value
// itself when it is a single word; empty for any other value.
std::string bearer_token(const std::string& authorization);

// The Bearer check every protected route makes first: nullopt when the
// token is valid, else the 401 "invalid_token" refusal.
std::optional<http::Response> check_bearer(const http::Request& request,
                                           pairing::PairingManager& manager);

}  // namespace corvane::routes::api
