#pragma once
// Method + path pattern ("/api/devices/{device_id}") to handler.
#include <functional>
#include <string>
#include <vector>

#include "receiver/server/http/request.hpp"
#include "receiver/server/http/response.hpp"

namespace corvane::http {

using Handler = std::function<Response(Request&)>;

struct RouteOptions {
  // False: responses carry no CORS headers and no preflight for this
  // method and path is allowed.
  bool cors = true;
};

struct Route {
  std::string method;
  std::vector<std::string> segments;  // "{name}" segments capture
  Handler handler;
  RouteOptions options;
};

class Router {
 public:
  enum class Outcome { not_found, method_not_allowed, found };

  struct Match {
    Outcome outcome = Outcome::not_found;
    const Route* route = nullptr;
    std::vector<std::string> allowed_methods;
  };

  void add(std::string method, const std::string& pattern, Handler handler,
           RouteOptions options = {});

  // Finds the route for a method and decoded path, filling path parameters.
  // HEAD is answered by the GET route.
  Match match(const std::string& method, const std::string& path,
              std::map<std::string, std::string>* params) const;

 private:
  std::vector<Route> _routes;
};

std::vector<std::string> split_path(const std::string& path);

}  // namespace corvane::http
