#include "receiver/platform/x11/user_dirs.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include "receiver/platform/folders.hpp"

namespace fs = std::filesystem;

namespace corvane::platform::x11 {

std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view key,
                                       const fs::path& home) {
  std::optional<fs::path> found;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 2) != "=\"") continue;
    rest.remove_prefix(key.size() + 2);
    std::size_t close = rest.find('"');
    if (close == std::string_view::npos) continue;
    std::string_view value = rest.substr(0, close);
    constexpr std::string_view HOME_PREFIX = "$HOME";
    if (value.substr(0, HOME_PREFIX.size()) == HOME_PREFIX &&
        (value.size() == HOME_PREFIX.size() || value[HOME_PREFIX.size()] == '/')) {
      std::string_view below = value.substr(HOME_PREFIX.size());
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      found = below.empty() ? home : home / path_from_utf8(below);
    } else if (!value.empty() && value.front() == '/') {
      found = path_from_utf8(value);
    }
    // A later line for the same key wins, as the shell reading it would have.
  }
  return found;
}

fs::path xdg_user_folder(const fs::path& home, const std::string& config_home,
                         std::string_view name) {
  std::string_view key = name == "Downloads"   ? "XDG_DOWNLOAD_DIR"
                         : name == "Desktop"   ? "XDG_DESKTOP_DIR"
                         : name == "Documents" ? "XDG_DOCUMENTS_DIR"
                                               : "";
  fs::path fallback = home / path_from_utf8(name);
  if (key.empty()) return fallback;
  fs::path file = config_home.empty() || config_home.front() != '/'
                      ? home / ".config" / "user-dirs.dirs"
                      : path_from_utf8(config_home) / "user-dirs.dirs";
  std::ifstream in(file);
  if (!in) return fallback;
  std::stringstream text;
  text << in.rdbuf();
  std::optional<fs::path> folder = parse_user_dir(text.str(), key, home);
  // The home folder itself stands for "not set".
  if (!folder || *folder == home) return fallback;
  return *folder;
}

}  // namespace corvane::platform::x11
