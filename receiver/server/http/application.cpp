#include "receiver/server/http/application.hpp"

#include "receiver/log.hpp"
#include "receiver/server/http/multipart.hpp"
#include "receiver/server/http/validation.hpp"

namespace corvane::http {
namespace {

log::Logger logger() { return log::get("receiver.server.http.application"); }

Response internal_error(const Request& request, const std::exception& e) {
  logger()->error("Exception in handler for {} {}\n{}", request.method, log::safe(request.path),
                  log::safe(e.what()));
  return text_response(500, "Internal Server Error");
}

Response method_not_allowed(const std::vector<std::string>& allowed) {
  Response response = detail_response(405, "Method Not Allowed");
  std::string allow;
  for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
  if (!allow.empty()) response.set_header("Allow", allow);
  return response;
}

}  // namespace

Application::Application(std::string title, std::string version, CorsPolicy cors)
    : _title(std::move(title)), _version(std::move(version)), _cors(std::move(cors)) {}

void Application::websocket(const std::string& path, WebSocketHandler handler) {
  _websockets.emplace_back(split_path(path), std::move(handler));
}

const WebSocketHandler* Application::find_websocket(const Request& request) const {
  for (const auto& [segments, handler] : _websockets) {
    if (segments == request.segments) return &handler;
  }
  return nullptr;
}

std::vector<std::string> Application::websocket_paths() const {
  std::vector<std::string> paths;
  for (const auto& entry : _websockets) {
    std::string path;
    for (const auto& segment : entry.first) path += "/" + segment;
    paths.push_back(path.empty() ? "/" : path);
  }
  return paths;
}

Response Application::handle(Request& request) const {
  if (CorsPolicy::is_preflight(request)) {
    std::string asked = request.header("Access-Control-Request-Method").value_or("");
    auto match = _router.match(asked, request.segments, nullptr);
    bool route_allows = match.outcome != Router::Outcome::found || match.route->options.cors;
    return _cors.preflight(request, route_allows);
  }
  bool cors_allowed = true;
  Response response = dispatch(request, &cors_allowed);
  if (cors_allowed) _cors.apply(request, response);
  if (request.method == "HEAD") response.head_only = true;
  return response;
}

Response Application::dispatch(Request& request, bool* cors_allowed) const {
  auto match = _router.match(request.method, request.segments, &request.path_params);
  if (match.outcome == Router::Outcome::found) {
    *cors_allowed = match.route->options.cors;
    try {
      return match.route->handler(request);
    } catch (const ValidationError& e) {
      return json_response(Json{{"detail", e.problems()}}, 422);
    } catch (const std::exception& e) {
      return internal_error(request, e);
    }
  }
  if (match.outcome == Router::Outcome::method_not_allowed) {
    return method_not_allowed(match.allowed_methods);
  }
  if (_static) {
    if (request.method == "GET" || request.method == "HEAD") return _static->serve(request);
    return method_not_allowed({"GET", "HEAD"});
  }
  return detail_response(404, "Not Found");
}

const Route* Application::find_streaming(Request& request) const {
  if (CorsPolicy::is_preflight(request)) return nullptr;
  std::map<std::string, std::string> params;
  auto match = _router.match(request.method, request.segments, &params);
  if (match.outcome != Router::Outcome::found || !match.route->options.streams_body) return nullptr;
  request.path_params = std::move(params);
  return match.route;
}

void Application::apply_cors(const Route& route, const Request& request, Response& response) const {
  if (route.options.cors) _cors.apply(request, response);
}

std::optional<Response> Application::pre_check(const Route& route, Request& request) const {
  if (!route.pre_check) return std::nullopt;
  std::optional<Response> refusal;
  try {
    refusal = route.pre_check(request);
  } catch (const std::exception& e) {
    refusal = internal_error(request, e);
  }
  if (refusal) apply_cors(route, request, *refusal);
  return refusal;
}

boost::asio::awaitable<Response> Application::handle_streaming(const Route& route, Request& request,
                                                               BodyReader& body) const {
  Response response;
  try {
    response = co_await route.streaming_handler(request, body);
  } catch (const ValidationError& e) {
    response = json_response(Json{{"detail", e.problems()}}, 422);
  } catch (const MultipartError& e) {
    response = detail_response(400, e.code());
  } catch (const BodyReadError& e) {
    logger()->warn("Request body of {} {} not read: {}", request.method, log::safe(request.path),
                   log::safe(e.what()));
    response = detail_response(400, "incomplete_body");
  } catch (const std::exception& e) {
    response = internal_error(request, e);
  }
  apply_cors(route, request, response);
  co_return response;
}

}  // namespace corvane::http
