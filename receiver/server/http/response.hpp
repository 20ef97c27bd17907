#pragma once
// What a route handler returns, and the helpers for JSON replies.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "receiver/json.hpp"

namespace corvane::http {

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // When set, the body is this file, read from disk as it is sent (`body`
  // stays empty).
  std::filesystem::path file;
  std::vector<std::pair<std::string, std::string>> headers;
  bool head_only = false;  // send the headers of the body without the body

  void set_header(std::string name, std::string value);
};

// A JSON reply in compact form.
Response json_response(const Json& value, int status = 200);

// A refusal: {"detail": code}.
Response detail_response(int status, const std::string& code);

Response text_response(int status, std::string text);

}  // namespace corvane::http
