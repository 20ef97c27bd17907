#pragma once
// Serves the files of one folder. Nothing outside that folder is ever
// served, whatever the request path holds.
#include <filesystem>
#include <optional>
#include <string>

#include "receiver/server/http/request.hpp"
#include "receiver/server/http/response.hpp"

namespace corvane::http {

class StaticFiles {
 public:
  // In HTML mode a request for a directory is answered with its index.html.
  StaticFiles(const std::filesystem::path& root, bool html);

  // Answers GET and HEAD for a decoded request path.
  Response serve(const Request& request) const;

  // The file a decoded path names inside the root, if it is safe and exists.
  std::optional<std::filesystem::path> resolve(const std::string& path) const;

 private:
  std::filesystem::path _root;  // canonical
  bool _html;
};

std::string content_type_for(const std::filesystem::path& file);

}  // namespace corvane::http
