#include "receiver/server/http/router.hpp"

#include <algorithm>

namespace corvane::http {
namespace {

bool is_capture(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool segments_match(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
                    std::map<std::string, std::string>* params) {
  if (pattern.size() != path.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (is_capture(pattern[i])) {
      if (path[i].empty()) return false;
    } else if (pattern[i] != path[i]) {
      return false;
    }
  }
  if (params != nullptr) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (is_capture(pattern[i])) (*params)[pattern[i].substr(1, pattern[i].size() - 2)] = path[i];
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

void Router::add(std::string method, const std::string& pattern, Handler handler,
                 RouteOptions options) {
  _routes.push_back(
      Route{std::move(method), split_path(pattern), std::move(handler), {}, {}, options});
}

void Router::add_streaming(std::string method, const std::string& pattern, PreCheck pre_check,
                           StreamingHandler handler, RouteOptions options) {
  options.streams_body = true;
  _routes.push_back(Route{std::move(method),
                          split_path(pattern),
                          {},
                          std::move(pre_check),
                          std::move(handler),
                          options});
}

Router::Match Router::match(const std::string& method, const std::vector<std::string>& segments,
                            std::map<std::string, std::string>* params) const {
  Match result;
  const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
  for (const auto& route : _routes) {
    if (!segments_match(route.segments, segments, nullptr)) continue;
    if (route.method == wanted) {
      segments_match(route.segments, segments, params);
      result.outcome = Outcome::found;
      result.route = &route;
      return result;
    }
    result.outcome = Outcome::method_not_allowed;
    if (std::find(result.allowed_methods.begin(), result.allowed_methods.end(), route.method) ==
        result.allowed_methods.end()) {
      result.allowed_methods.push_back(route.method);
    }
  }
  return result;
}

}  // namespace corvane::http
