#pragma once
// The assembled HTTP application: CORS layer, routes and the static mount,
// dispatching one request to one response. It knows nothing of sockets.
#include <optional>
#include <string>

#include "receiver/server/http/cors.hpp"
#include "receiver/server/http/router.hpp"
#include "receiver/server/http/static_files.hpp"

namespace corvane::http {

class Application {
 public:
  Application(std::string title, std::string version, CorsPolicy cors);

  Router& router() { return _router; }
  void mount_static(StaticFiles files) { _static.emplace(std::move(files)); }
  bool has_static_mount() const { return _static.has_value(); }

  Response handle(Request& request) const;

  const std::string& title() const { return _title; }
  const std::string& version() const { return _version; }

 private:
  Response dispatch(Request& request, bool* cors_allowed) const;

  std::string _title;
  std::string _version;
  CorsPolicy _cors;
  Router _router;
  std::optional<StaticFiles> _static;
};

}  // namespace corvane::http
