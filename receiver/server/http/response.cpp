#include "receiver/server/http/response.hpp"

#include <boost/beast/core/string.hpp>

namespace corvane::http {

void Response::set_header(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (boost::beast::iequals(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

Response json_response(const Json& value, int status) {
  Response r;
  r.status = status;
  r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

Response detail_response(int status, const std::string& code) {
  Json body;
  body["detail"] = code;
  return json_response(body, status);
}

Response text_response(int status, std::string text) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

}  // namespace corvane::http
