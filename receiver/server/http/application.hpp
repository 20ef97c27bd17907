#pragma once
// The assembled HTTP application: CORS layer, routes and the static mount,
// dispatching one request to one response. It knows nothing of sockets.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "receiver/server/http/cors.hpp"
#include "receiver/server/http/router.hpp"
#include "receiver/server/http/static_files.hpp"

namespace corvane::http {

class WebSocketUpgrade;
using WebSocketHandler = std::function<boost::asio::awaitable<void>(WebSocketUpgrade&)>;

class Application {
 public:
  Application(std::string title, std::string version, CorsPolicy cors);

  Router& router() { return _router; }
  void mount_static(StaticFiles files) { _static.emplace(std::move(files)); }
  bool has_static_mount() const { return _static.has_value(); }

  Response handle(Request& request) const;

  // Streaming routes. The session reads a request's header, asks for its
  // streaming route (path parameters filled; nullptr when an ordinary route,
  // a preflight or the static files answer it), runs the route's pre-check
  // on the header and, when that lets it through, the handler on the body.
  const Route* find_streaming(Request& request) const;
  // A refusal (CORS headers added), or nullopt to go on to the body.
  std::optional<Response> pre_check(const Route& route, Request& request) const;
  // Failures the handler does not catch become replies: a missing field 422,
  // a malformed multipart body 400, an unreadable body 400, anything else 500.
  boost::asio::awaitable<Response> handle_streaming(const Route& route, Request& request,
                                                    BodyReader& body) const;

  // WebSocket routes answer upgrade requests for their exact path, matched
  // on the request's segments like every route.
  void websocket(const std::string& path, WebSocketHandler handler);
  const WebSocketHandler* find_websocket(const Request& request) const;
  // The WebSocket routes' paths ("/ws/control"), in the order added.
  std::vector<std::string> websocket_paths() const;

  const std::string& title() const { return _title; }
  const std::string& version() const { return _version; }

 private:
  Response dispatch(Request& request, bool* cors_allowed) const;
  void apply_cors(const Route& route, const Request& request, Response& response) const;

  std::string _title;
  std::string _version;
  CorsPolicy _cors;
  Router _router;
  std::optional<StaticFiles> _static;
  std::vector<std::pair<std::vector<std::string>, WebSocketHandler>> _websockets;
};

}  // namespace corvane::http
