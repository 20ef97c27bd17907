#include "receiver/apps/manager.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/processes.hpp"
#include "receiver/stored_json.hpp"

namespace fs = std::filesystem;

namespace corvane::apps {
namespace {

log::Logger logger() { return log::get("receiver.apps"); }

// The programs looked for on first start, each path in the order tried.
// %VAR% references are expanded when the table is built.
const std::vector<AppCandidate>& raw_candidates() {
  static const std::vector<AppCandidate> table = {
      {"Chrome",
       {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
        R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)"},
       "\xF0\x9F\x8C\x90",  // U+1F310
       {}},
      {"Firefox",
       {R"(C:\Program Files\Mozilla Firefox\firefox.exe)",
        R"(C:\Program Files (x86)\Mozilla Firefox\firefox.exe)"},
       "\xF0\x9F\xA6\x8A",  // U+1F98A
       {}},
      {"Edge",
       {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
        R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)"},
       "\xF0\x9F\x94\xB5",  // U+1F535
       {}},
      {"VS Code",
       {R"(%LOCALAPPDATA%\Programs\Microsoft VS Code\Code.exe)",
        R"(C:\Program Files\Microsoft VS Code\Code.exe)"},
       "\xF0\x9F\x92\xBB",  // U+1F4BB
       {}},
      {"File Explorer", {R"(C:\Windows\explorer.exe)"}, "\xF0\x9F\x93\x82", {}},  // U+1F4C2
      {"Notepad",
       {R"(C:\Windows\System32\notepad.exe)", R"(C:\Windows\notepad.exe)"},
       "\xF0\x9F\x93\x9D",  // U+1F4DD
       {}},
      {"Calculator", {"calc.exe"}, "\xF0\x9F\xA7\xAE", {}},                              // U+1F9EE
      {"Task Manager", {R"(C:\Windows\System32\Taskmgr.exe)"}, "\xF0\x9F\x93\x8A", {}},  // U+1F4CA
      {"Spotify", {R"(%APPDATA%\Spotify\Spotify.exe)"}, "\xF0\x9F\x8E\xB5", {}},         // U+1F3B5
      {"Discord",
       {R"(%LOCALAPPDATA%\Discord\Update.exe)"},
       "\xF0\x9F\x92\xAC",  // U+1F4AC
       {"--processStart", "Discord.exe"}},
      {"Terminal",
       {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)",
        R"(C:\Windows\System32\cmd.exe)"},
       "\xE2\xAC\x9B",  // U+2B1B
       {}},
  };
  return table;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + platform::path_to_utf8(path));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + platform::path_to_utf8(path));
  return bytes;
}

std::string required_string(const Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end()) throw std::runtime_error(std::string("missing key '") + key + "'");
  if (!it->is_string()) throw std::runtime_error(std::string("'") + key + "' is not a string");
  return it->get<std::string>();
}

// The program file a path names right now, for seeding: an existing file as
// written, else a bare name found on the search path.
std::optional<std::string> find_program(const std::string& path) {
  std::error_code ec;
  fs::path native = platform::path_from_utf8(path);
  if (fs::is_regular_file(native, ec)) return path;
  if (!native.is_absolute()) return platform::find_on_search_path(path);
  return std::nullopt;
}

}  // namespace

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080-U+009F are C2 80 - C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

void to_json(Json& j, const AppEntry& entry) {
  j = Json::object();
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["path"] = entry.path;
  j["icon"] = entry.icon;
  if (!entry.args.empty()) j["args"] = entry.args;
}

Json public_json(const AppEntry& entry) {
  Json j = Json::object();
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["icon"] = entry.icon;
  return j;
}

AppEntry AppEntry::from_dict(const Json& value) {
  if (!value.is_object()) throw std::runtime_error("not an object");
  AppEntry entry;
  entry.id = required_string(value, "id");
  entry.name = required_string(value, "name");
  entry.path = required_string(value, "path");
  if (auto it = value.find("icon"); it != value.end() && !it->is_null()) {
    entry.icon = required_string(value, "icon");
  }
  if (auto it = value.find("args"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) throw std::runtime_error("'args' is not a list");
    for (const Json& arg : *it) {
      if (!arg.is_string()) throw std::runtime_error("'args' holds a value that is not a string");
      entry.args.push_back(arg.get<std::string>());
    }
  }
  return entry;
}

std::vector<AppCandidate> candidate_table() {
  std::vector<AppCandidate> table = raw_candidates();
  for (auto& candidate : table) {
    for (auto& path : candidate.paths) path = platform::expand_env_references(path);
  }
  return table;
}

std::vector<AppCandidate> candidate_table(const platform::EnvLookup& env) {
  std::vector<AppCandidate> table = raw_candidates();
  for (auto& candidate : table) {
    for (auto& path : candidate.paths) path = platform::expand_percent_references(path, env);
  }
  return table;
}

std::string serialize_apps(const std::vector<AppEntry>& entries) {
  const Json list = entries;
  std::string text = list.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';  // raw line breaks only come from the indentation
    bytes += c;
  }
  return bytes;
}

std::string new_app_id() {
  unsigned char uuid[16];
  randombytes_buf(uuid, sizeof uuid);
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char hex[sizeof uuid * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, uuid, sizeof uuid);
  return std::string(hex, 8);
}

AppManager::AppManager(fs::path file, std::vector<AppCandidate> candidates, Launcher launch)
    : _file(std::move(file)), _candidates(std::move(candidates)), _launch(std::move(launch)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  std::lock_guard lock(_mutex);
  _load();
}

void AppManager::_load() {
  platform::remove_atomic_write_leftovers(_file);
  std::error_code ec;
  if (fs::is_regular_file(_file, ec)) {
    try {
      Json data = parse_stored_json(read_file(_file));
      if (!data.is_array()) throw std::runtime_error("the top-level value is not a list");
      std::vector<AppEntry> entries;
      for (std::size_t i = 0; i < data.size(); ++i) {
        try {
          entries.push_back(AppEntry::from_dict(data[i]));
        } catch (const std::runtime_error& e) {
          throw std::runtime_error("element " + std::to_string(i) + ": " + e.what());
        }
      }
      _entries = std::move(entries);
      logger()->info("Loaded {} app(s) from config", _entries.size());
      return;
    } catch (const std::exception& e) {
      logger()->error("Failed to load apps.json\n{}", log::safe(e.what()));
      _entries.clear();
    }
    _set_aside();
  }
  _seed();
  _save();
}

void AppManager::_set_aside() {
  fs::path aside = _file.parent_path() / SET_ASIDE_FILE;
  try {
    std::error_code ignored;
    fs::remove(aside, ignored);  // an older one gives way to the newest
    fs::rename(_file, aside);
    logger()->warn("Kept the unreadable apps.json as {}", SET_ASIDE_FILE);
  } catch (const std::exception& e) {
    logger()->error("Failed to set aside apps.json\n{}", log::safe(e.what()));
  }
}

void AppManager::_seed() {
  for (const auto& candidate : _candidates) {
    for (const auto& path : candidate.paths) {
      std::optional<std::string> found = find_program(path);
      if (!found) continue;
      _entries.push_back(
          AppEntry{new_app_id(), candidate.name, *found, candidate.icon, candidate.args});
      break;
    }
  }
  logger()->info("Auto-discovered {} app(s) on this system", _entries.size());
}

void AppManager::_save() {
  try {
    platform::write_file_atomically(_file, serialize_apps(_entries));
  } catch (const std::exception& e) {
    logger()->error("Failed to save apps.json\n{}", log::safe(e.what()));
  }
}

std::vector<AppEntry> AppManager::apps() const {
  std::lock_guard lock(_mutex);
  return _entries;
}

Json AppManager::list_public() const {
  std::lock_guard lock(_mutex);
  Json list = Json::array();
  for (const auto& entry : _entries) list.push_back(public_json(entry));
  return list;
}

bool AppManager::launch(const std::string& app_id) {
  std::optional<AppEntry> entry;
  {
    std::lock_guard lock(_mutex);
    auto it = std::find_if(_entries.begin(), _entries.end(),
                           [&](const AppEntry& e) { return e.id == app_id; });
    if (it != _entries.end()) entry = *it;
  }
  if (!entry) {
    logger()->warn("Launch blocked: unknown app id {}", log::safe(app_id));
    return false;
  }

  if (has_control_character(entry->path) ||
      std::any_of(entry->args.begin(), entry->args.end(),
                  [](const std::string& arg) { return has_control_character(arg); })) {
    logger()->error(
        "Failed to launch: {}\nits path or an argument holds a control character "
        "and is never started",
        log::safe(entry->name));
    return false;
  }

  std::string program = entry->path;
  if (!platform::path_from_utf8(program).is_absolute()) {
    std::optional<std::string> found = platform::find_on_search_path(program);
    if (!found) {
      logger()->error("App not found: {}", log::safe(entry->path));
      return false;
    }
    program = *found;
  }
  if (platform::runs_through_command_interpreter(program)) {
    logger()->error(
        "Failed to launch: {}\n{} is a script for the command interpreter and is "
        "never started",
        log::safe(entry->name), log::safe(program));
    return false;
  }

  platform::StartOutcome outcome = _launch(program, entry->args);
  switch (outcome.status) {
    case platform::StartStatus::started:
      logger()->info("Launched app: {} ({})", log::safe(entry->name), log::safe(entry->path));
      return true;
    case platform::StartStatus::not_found:
      logger()->error("App not found: {}", log::safe(entry->path));
      return false;
    case platform::StartStatus::failed: break;
  }
  logger()->error("Failed to launch: {}\n{}", log::safe(entry->name), log::safe(outcome.error));
  return false;
}

AppEntry AppManager::add(std::string name, std::string path, std::string icon,
                         std::vector<std::string> args) {
  std::lock_guard lock(_mutex);
  AppEntry entry{new_app_id(), std::move(name), std::move(path), std::move(icon), std::move(args)};
  _entries.push_back(entry);
  _save();
  return entry;
}

bool AppManager::remove(const std::string& app_id) {
  std::lock_guard lock(_mutex);
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [&](const AppEntry& e) { return e.id == app_id; });
  if (it == _entries.end()) return false;
  _entries.erase(it);
  _save();
  return true;
}

}  // namespace corvane::apps
