/*
 * Takes the token out of an Authorization header and asks the pairing manager whether it is valid.
 * check_bearer passes the header through bearer_token and returns either nullopt, which lets the
 * route go on, or a finished 401. A missing header and a malformed one both turn into an empty
 * token, so the manager decides on them in the same way.
 */
#include "receiver/server/routes/api/bearer.hpp"

#include <algorithm>
#include <string_view>

#include <boost/beast/core/string.hpp>

#include "receiver/pairing/manager.hpp"

namespace corvane::routes::api {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string bearer_token(const std::string& authorization) {
  std::string_view value = trimmed(authorization);
  auto blank = std::find_if(value.begin(), value.end(), is_blank);
  // A value of one word is the token itself.
  if (blank == value.end()) return std::string(value);
  std::string_view scheme(value.data(), static_cast<std::size_t>(blank - value.begin()));
  // For "Bearer  abc" the scheme is the first 6 characters and the rest, "  abc", is trimmed to
  // "abc".
  std::string_view credentials = trimmed(value.substr(scheme.size()));
  if (!boost::beast::iequals(scheme, "Bearer")) return {};
  // Exactly one token after the one scheme word.
  if (std::find_if(credentials.begin(), credentials.end(), is_blank) != credentials.end()) {
    return {};
  }
  return std::string(credentials);
}

std::optional<http::Response> check_bearer(const http::Request& request,
                                           pairing::PairingManager& manager) {
  std::string token = bearer_token(request.header("Authorization").value_or(""));
  if (manager.validate_token(token)) return std::nullopt;
  return http::detail_response(401, "invalid_token");
}

}  // namespace corvane::routes::api
