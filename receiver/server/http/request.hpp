#pragma once
// What a route handler sees of a request: decoded path and query, headers,
// body and the client's address.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/fields.hpp>

namespace corvane::http {

// The request's header fields as the parser read them; names match
// case-insensitively.
using Headers = boost::beast::http::fields;

struct Request {
  std::string method;
  std::string path;      // percent-decoded, without the query string
  std::string raw_path;  // as sent, without the query string
  // The path split on its encoded slashes, each segment then decoded: an
  // encoded slash ("%2F") stays inside its segment. Routes match on these.
  std::vector<std::string> segments;
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  Headers headers;
  std::string body;
  std::string remote_address;  // the client's IP as text; empty when unknown
  std::map<std::string, std::string> path_params;

  // The first value of a header field.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> query_param(std::string_view name) const;
};

}  // namespace corvane::http
