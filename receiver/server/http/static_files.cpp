#include "receiver/server/http/static_files.hpp"

#include <map>

#include "receiver/platform/folders.hpp"
#include "receiver/server/http/router.hpp"

namespace fs = std::filesystem;

namespace corvane::http {
namespace {

bool is_safe_segment(const std::string& segment) {
  if (segment == "..") return false;
  for (char c : segment) {
    // Backslashes and drive colons are separators on Windows; NUL ends a path.
    if (c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

bool is_inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

Response not_found() { return detail_response(404, "Not Found"); }

}  // namespace

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  };
  std::string ext = platform::path_to_utf8(file.extension());
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

StaticFiles::StaticFiles(const fs::path& root, bool html) : _html(html) {
  std::error_code ec;
  _root = fs::canonical(root, ec);
  if (ec) _root = fs::absolute(root).lexically_normal();
}

std::optional<fs::path> StaticFiles::resolve(const std::string& path) const {
  fs::path candidate = _root;
  for (const auto& segment : split_path(path)) {
    if (segment.empty() || segment == ".") continue;
    if (!is_safe_segment(segment)) return std::nullopt;
    candidate /= platform::path_from_utf8(segment);
  }
  std::error_code ec;
  fs::path real = fs::canonical(candidate, ec);
  // Symbolic links are followed, so the real target must still be inside.
  if (ec || !is_inside(_root, real)) return std::nullopt;
  return real;
}

Response StaticFiles::serve(const Request& request) const {
  auto found = resolve(request.path);
  if (!found) return not_found();
  fs::path file = *found;
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    if (!_html) return not_found();
    if (request.path.empty() || request.path.back() != '/') {
      Response redirect;
      redirect.status = 307;
      redirect.content_type.clear();
      // One leading slash only: "//name/" would name another host.
      std::size_t start = request.raw_path.find_first_not_of('/');
      std::string location = "/";
      if (start != std::string::npos) location.append(request.raw_path, start);
      redirect.set_header("Location", location + "/");
      return redirect;
    }
    file /= "index.html";
    fs::path real = fs::canonical(file, ec);
    if (ec || !is_inside(_root, real)) return not_found();
    file = real;
  }
  if (!fs::is_regular_file(file, ec)) return not_found();

  Response response;
  response.content_type = content_type_for(file);
  response.file = file;
  response.head_only = request.method == "HEAD";
  return response;
}

}  // namespace corvane::http
