#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <boost/asio/ip/host_name.hpp>

#include "receiver/config.hpp"
#include "receiver/lan_address.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/pairing/qr.hpp"
#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/validation.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"
#include "receiver/server/routes/api/local_access.hpp"

namespace corvane::routes::api {
namespace {

std::string machine_host_name() {
  boost::system::error_code ec;
  std::string name = boost::asio::ip::host_name(ec);
  return ec ? std::string() : name;
}

const log::Logger& route_logger() {
  static const log::Logger logger = log::get("receiver.server.routes.api");
  return logger;
}

// A refusal's warning, left to the access log's summary once the client's
// address refuses too often.
template <typename... Args>
void warn_refused(const http::Request& request, fmt::format_string<Args...> format,
                  Args&&... args) {
  if (http::refusals_collapsed(request.remote_address)) return;
  route_logger()->warn(format, std::forward<Args>(args)...);
}

// A refusal for a request made by another site's page; `what` names the
// request in the log line ("Refused pairing code request ...").
std::optional<http::Response> refuse_foreign_page(const http::Request& request, const char* what) {
  if (!is_own_origin(request)) {
    warn_refused(request, "Refused pairing {} request from origin {}", what,
                 log::safe(request.header("Origin").value_or("")));
    return http::detail_response(403, "origin_not_allowed");
  }
  // Browsers send Sec-Fetch-Site with every request, also with no Origin (an
  // <img> load, a no-cors fetch).
  if (!is_same_site_fetch(request)) {
    warn_refused(request, "Refused pairing {} request from fetch site {}", what,
                 log::safe(request.header("Sec-Fetch-Site").value_or("")));
    return http::detail_response(403, "origin_not_allowed");
  }
  return std::nullopt;
}

http::Response show_pairing_code(const http::Request& request, AppContext& context) {
  std::string lan_ip = lan::get_lan_ip();
  if (!is_local_client(request.remote_address, lan_ip)) {
    warn_refused(request, "Refused pairing code request from {}",
                 log::safe(request.remote_address));
    return http::detail_response(403, "local_only");
  }
  if (!is_trusted_host(request.header("Host").value_or(""), machine_host_name())) {
    warn_refused(request, "Refused pairing code request for host {}",
                 log::safe(request.header("Host").value_or("")));
    return http::detail_response(403, "host_not_allowed");
  }
  if (auto refusal = refuse_foreign_page(request, "code")) return *refusal;

  pairing::PairingCode code = context.pairing_manager.generate_code();
  // The address phones can reach this receiver at (the bound one when it
  // listens on a single address that is not on the LAN).
  std::string base = lan::http_url(
      lan::advertised_addresses(context.settings.HOST, lan::get_lan_ips()).addresses.front(),
      context.settings.PORT.text);
  std::string ws_url = "ws" + base.substr(4) + "ws/control?code=" + code.code;
  Json body;
  body["code"] = code.code;
  body["qr_data"] = pairing::generate_qr_data_url(ws_url);
  body["ws_url"] = ws_url;
  body["expires_in_s"] =
      static_cast<std::int64_t>(std::trunc(code.expires_at - pairing::system_wall_clock()));
  return http::json_response(body);
}

// Pairing is paused for this client: 429 with the seconds until it may try
// again, in the body (for the phone to say until when) and in Retry-After.
http::Response paused_response(double left_s) {
  auto retry_after = static_cast<std::int64_t>(std::max(1.0, std::ceil(left_s)));
  Json body;
  body["detail"] = "pairing_paused";
  body["retry_after"] = retry_after;
  http::Response response = http::json_response(body, 429);
  response.set_header("Retry-After", std::to_string(retry_after));
  return response;
}

http::Response confirm_code(http::Request& request, AppContext& context) {
  auto body = http::JsonBody::parse(request);
  std::string code = body.string("code");
  std::string device_name = body.string("device_name", "Unknown Device");
  body.validate();
  auto& manager = context.pairing_manager;
  // During a pause the code is not looked at; the failure that starts one
  // is answered as a pause too, so the phone learns of it at once.
  if (auto pause = manager.pause_left_s(request.remote_address)) return paused_response(*pause);
  auto token = manager.verify_code(code, device_name, request.remote_address);
  if (!token) {
    if (auto pause = manager.pause_left_s(request.remote_address)) return paused_response(*pause);
    return http::detail_response(401, "invalid_code");
  }
  Json reply;
  reply["token"] = *token;
  reply["expires_in_s"] = static_cast<std::int64_t>(pairing::TOKEN_EXPIRY_S);
  return http::json_response(reply);
}

}  // namespace

void register_pairing_routes(http::Router& router, AppContext& context) {
  const std::string base = std::string(PREFIX) + "/pair";

  // Only the machine's own user may read the code: no cross-origin access.
  router.add(
      "GET", base,
      [&context](http::Request& request) { return show_pairing_code(request, context); },
      http::RouteOptions{.cors = false});

  // The token goes only to the receiver's own page: a page of another site
  // neither reads it nor spends the pairing budget guessing.
  router.add(
      "POST", base + "/confirm",
      [&context](http::Request& request) {
        if (auto refusal = refuse_foreign_page(request, "confirmation")) return *refusal;
        return confirm_code(request, context);
      },
      http::RouteOptions{.cors = false});

  router.add("DELETE", base, [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    context.pairing_manager.reset();
    return http::json_response(Json{{"status", "ok"}});
  });

  router.add("GET", base + "/validate", [&context](http::Request& request) {
    std::string token = request.query_param("token").value_or("");
    bool valid = !token.empty() && context.pairing_manager.validate_token(token);
    return http::json_response(Json{{"valid", valid}});
  });
}

}  // namespace corvane::routes::api
