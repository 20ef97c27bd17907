// Programs away from Windows: the search path is PATH. Starting one is the
// selected stand-in's business (Platform::start_detached).
#include "receiver/platform/processes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_on_search_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): never changed
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    fs::path dir = path_from_utf8(rest.substr(0, colon));
    if (dir.is_absolute()) {
      fs::path candidate = dir / path_from_utf8(name);
      if (is_executable_file(candidate)) return path_to_utf8(candidate);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string expand_env_references(const std::string& text) {
  return expand_percent_references(text, environment_variable);
}

}  // namespace corvane::platform
