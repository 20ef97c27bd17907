/*
 * Decides from the client's address and three request headers whether a request comes from this
 * machine and its own pages. Each check stands alone and answers yes or no; the caller picks which
 * to combine.
 */
#include "receiver/server/routes/api/local_access.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>

namespace corvane::routes::api {
namespace {

// The host without its port, or empty when the brackets are malformed: "[::1]:8000" gives "::1",
// "pc:8000" gives "pc", "[::1]x" gives nothing. An IPv6 address without brackets is cut at its
// first colon.
std::string host_part(const std::string& host_header) {
  if (!host_header.empty() && host_header.front() == '[') {
    auto close = host_header.find(']');
    if (close == std::string::npos) return {};
    std::string rest = host_header.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    return host_header.substr(1, close - 1);
  }
  auto colon = host_header.find(':');
  return colon == std::string::npos ? host_header : host_header.substr(0, colon);
}

}  // namespace

bool is_local_client(const std::string& remote_address, const std::string& lan_ip) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(remote_address, ec);
  if (ec) return false;
  if (address.is_loopback()) return true;
  return address.to_string() == lan_ip;
}

bool is_trusted_host(const std::string& host_header, const std::string& host_name) {
  std::string host = host_part(host_header);
  if (host.empty()) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  // A literal address needs no name lookup, so rebinding a DNS name cannot produce it.
  if (!ec) return true;
  if (boost::beast::iequals(host, "localhost")) return true;
  if (host_name.empty()) return false;
  return boost::beast::iequals(host, host_name) ||
         boost::beast::iequals(host, host_name + ".local");
}

bool is_own_origin(const http::Request& request) {
  auto origin = request.header("Origin");
  if (!origin) return true;
  auto host = request.header("Host");
  // The port takes part in the comparison, and an Origin without a Host fails.
  return host && boost::beast::iequals(*origin, "http://" + *host);
}

bool is_same_site_fetch(const http::Request& request) {
  auto site = request.header("Sec-Fetch-Site");
  return !site || boost::beast::iequals(*site, "same-origin") ||
         boost::beast::iequals(*site, "none");
}

}  // namespace corvane::routes::api
