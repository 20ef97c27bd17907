#include "receiver/platform/x11/desktop_entries.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace corvane::platform::x11 {
namespace {

// Entries larger than this are not desktop entries.
constexpr std::uintmax_t MAX_ENTRY_BYTES = 256 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A string value's escapes: \s \n \t \r \\.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return out;
}

bool is_true(std::string_view value) { return value == "true"; }

}  // namespace

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false, quoted = false, field_code_only = true;
  auto finish = [&] {
    // An argument that was nothing but field codes goes with them.
    if (in_arg && !(field_code_only && current.empty())) args.push_back(current);
    current.clear();
    in_arg = false;
    field_code_only = true;
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      finish();
      continue;
    }
    in_arg = true;
    if (c == '"') {
      quoted = true;
      field_code_only = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      char code = exec[++i];
      if (code == '%') {
        current += '%';
        field_code_only = false;
      }
      // Any other field code (%f %F %u %U %i %c %k ...) stands for what a
      // launcher fills in; nothing here.
    } else {
      current += c;
      field_code_only = false;
    }
  }
  if (quoted) return std::nullopt;
  finish();
  return args;
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool in_group = false, seen_group = false;
  std::optional<std::string> exec;
  std::istringstream in{std::string(text)};
  for (std::string raw; std::getline(in, raw);) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      seen_group = seen_group || in_group;
      continue;
    }
    if (!in_group) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Localized keys (Name[de]) are not read: the catalogue has one name.
    std::string_view key = trim(line.substr(0, eq));
    std::string value = unescape(trim(line.substr(eq + 1)));
    if (key == "Type") entry.type = value;
    if (key == "Name") entry.name = value;
    if (key == "Exec") exec = value;
    if (key == "Icon") entry.icon = value;
    if (key == "TryExec") entry.try_exec = value;
    if (key == "Categories") entry.categories = value;
    if (key == "NoDisplay") entry.no_display = is_true(value);
    if (key == "Hidden") entry.hidden = is_true(value);
    if (key == "Terminal") entry.terminal = is_true(value);
  }
  if (!seen_group) return std::nullopt;
  if (exec) {
    std::optional<std::vector<std::string>> args = split_exec(*exec);
    if (!args) return std::nullopt;
    entry.exec = std::move(*args);
  }
  return entry;
}

std::string entry_emoji(const DesktopEntry& entry) {
  auto has = [&](std::string_view category) {
    std::string wanted = std::string(category) + ";";
    return (entry.categories + ";").find(wanted) != std::string::npos;
  };
  struct Rule {
    const char* category;
    const char* emoji;
  };
  static const Rule RULES[] = {
      {"WebBrowser", "\xF0\x9F\x8C\x90"},        // U+1F310
      {"TerminalEmulator", "\xE2\xAC\x9B"},      // U+2B1B
      {"TextEditor", "\xF0\x9F\x93\x9D"},        // U+1F4DD
      {"FileManager", "\xF0\x9F\x93\x82"},       // U+1F4C2
      {"Calculator", "\xF0\x9F\xA7\xAE"},        // U+1F9EE
      {"InstantMessaging", "\xF0\x9F\x92\xAC"},  // U+1F4AC
      {"Chat", "\xF0\x9F\x92\xAC"},              // U+1F4AC
      {"Email", "\xE2\x9C\x89\xEF\xB8\x8F"},     // U+2709 U+FE0F
      {"Audio", "\xF0\x9F\x8E\xB5"},             // U+1F3B5
      {"Video", "\xF0\x9F\x8E\xAC"},             // U+1F3AC
      {"Graphics", "\xF0\x9F\x8E\xA8"},          // U+1F3A8
      {"Game", "\xF0\x9F\x8E\xAE"},              // U+1F3AE
      {"Office", "\xF0\x9F\x93\x84"},            // U+1F4C4
      {"Development", "\xF0\x9F\x92\xBB"},       // U+1F4BB
      {"Monitor", "\xF0\x9F\x93\x8A"},           // U+1F4CA
      {"Settings", "\xE2\x9A\x99\xEF\xB8\x8F"},  // U+2699 U+FE0F
  };
  for (const Rule& rule : RULES) {
    if (has(rule.category)) return rule.emoji;
  }
  return "\xF0\x9F\x94\xB9";  // U+1F539
}

std::vector<fs::path> application_dirs(const fs::path& home, const std::string& data_home,
                                       const std::string& data_dirs) {
  std::vector<fs::path> dirs;
  // Relative values are to be ignored, as the base directory rules say.
  fs::path user = !data_home.empty() && data_home.front() == '/' ? fs::path(data_home)
                                                                 : home / ".local" / "share";
  dirs.push_back(user / "applications");
  std::string list = data_dirs.empty() ? "/usr/local/share:/usr/share" : data_dirs;
  std::istringstream in(list);
  for (std::string dir; std::getline(in, dir, ':');) {
    if (!dir.empty() && dir.front() == '/') dirs.push_back(fs::path(dir) / "applications");
  }
  return dirs;
}

std::vector<InstalledProgram> desktop_programs(
    const std::vector<fs::path>& dirs, const std::function<bool(const std::string&)>& exists) {
  std::set<std::string> seen_ids;
  std::vector<std::pair<std::string, InstalledProgram>> found;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator
             it(dir, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(ec))
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The desktop file id: the path under the folder, '/' as '-'.
      std::string id = fs::relative(file, dir, ec).generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (!seen_ids.insert(id).second) continue;  // shadowed by an earlier folder
      if (fs::file_size(file, ec) > MAX_ENTRY_BYTES || ec) continue;
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::optional<DesktopEntry> entry = parse_desktop_entry(text.str());
      if (!entry || entry->type != "Application" || entry->name.empty() || entry->exec.empty()) {
        continue;
      }
      if (entry->hidden || entry->no_display || entry->terminal) continue;
      if (!entry->try_exec.empty() && !exists(entry->try_exec)) continue;
      if (!exists(entry->exec.front())) continue;
      InstalledProgram program{entry->name, entry->exec.front(),
                               std::vector<std::string>(entry->exec.begin() + 1, entry->exec.end()),
                               entry_emoji(*entry)};
      found.emplace_back(entry->name, std::move(program));
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledProgram> programs;
  programs.reserve(found.size());
  for (auto& [name, program] : found) programs.push_back(std::move(program));
  return programs;
}

}  // namespace corvane::platform::x11
