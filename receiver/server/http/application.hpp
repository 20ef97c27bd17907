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

  // WebSocket routes answer upgrade requests for their exact path.
  void websocket(std::string path, WebSocketHandler handler);
  const WebSocketHandler* find_websocket(const std::string& path) const;

  const std::string& title() const { return _title; }
  const std::string& version() const { return _version; }

 private:
  Response dispatch(Request& request, bool* cors_allowed) const;

  std::string _title;
  std::string _version;
  CorsPolicy _cors;
  Router _router;
  std::optional<StaticFiles> _static;
  std::vector<std::pair<std::string, WebSocketHandler>> _websockets;
};

}  // namespace corvane::http
