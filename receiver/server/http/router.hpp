#pragma once
// Method + path pattern ("/api/devices/{device_id}") to handler.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "receiver/server/http/body_reader.hpp"
#include "receiver/server/http/request.hpp"
#include "receiver/server/http/response.hpp"

namespace corvane::http {

// An ordinary route: the whole body (at most MAX_BODY_BYTES) is read within
// the request's read timeout before the handler runs.
using Handler = std::function<Response(Request&)>;

// A streaming route: the handler runs once the header is in and reads the
// body itself, piece by piece. `request.body` stays empty.
using StreamingHandler = std::function<boost::asio::awaitable<Response>(Request&, BodyReader&)>;

// Runs on the header alone, before any byte of the body is read: a response
// refuses the request (and the body is never read), nullopt lets it through.
using PreCheck = std::function<std::optional<Response>(Request&)>;

// How long a streaming route waits for the next bytes of its body. Each read
// has its own deadline: a body that keeps arriving is never cut, however
// long it takes in all.
inline constexpr std::chrono::milliseconds BODY_IDLE_TIMEOUT{30000};

struct RouteOptions {
  // False: responses carry no CORS headers and no preflight for this
  // method and path is allowed.
  bool cors = true;
  // Set by Router::add_streaming: no body size limit and no whole-request
  // timeout, only `body_idle_timeout` per read.
  bool streams_body = false;
  std::chrono::milliseconds body_idle_timeout = BODY_IDLE_TIMEOUT;
};

struct Route {
  std::string method;
  std::vector<std::string> segments;   // "{name}" segments capture
  Handler handler;                     // ordinary routes
  PreCheck pre_check;                  // streaming routes; may be empty
  StreamingHandler streaming_handler;  // streaming routes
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

  // A route that streams its body; `options.streams_body` is set.
  void add_streaming(std::string method, const std::string& pattern, PreCheck pre_check,
                     StreamingHandler handler, RouteOptions options = {});

  // Finds the route for a method and a path's decoded segments (see
  // Request::segments), filling path parameters. HEAD is answered by the
  // GET route.
  Match match(const std::string& method, const std::vector<std::string>& segments,
              std::map<std::string, std::string>* params) const;

  // Every route, in the order added.
  const std::vector<Route>& routes() const { return _routes; }

 private:
  std::vector<Route> _routes;
};

// A path split on every slash; a leading slash opens no empty segment.
std::vector<std::string> split_path(const std::string& path);

}  // namespace corvane::http
