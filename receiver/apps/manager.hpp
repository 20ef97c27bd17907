#pragma once
// The app catalogue: the programs a paired phone may start, kept in
// apps.json in the data directory and seeded with common Windows programs
// found installed. A phone names an entry by its id, never a path.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/processes.hpp"

namespace corvane::apps {

inline constexpr const char* APPS_FILE = "apps.json";
// Where an apps.json that cannot be read is kept before the catalogue is
// seeded anew.
inline constexpr const char* SET_ASIDE_FILE = "apps.json.bad";
inline constexpr const char* DEFAULT_ICON = "\xF0\x9F\x94\xB9";  // U+1F539

struct AppEntry {
  std::string id;
  std::string name;
  std::string path;  // absolute, or a bare name looked up on the search path
  std::string icon = DEFAULT_ICON;
  std::vector<std::string> args;

  // One element of apps.json: an object with string "id", "name" and
  // "path"; "icon" absent or null is DEFAULT_ICON, "args" absent or null is
  // empty. Throws std::runtime_error for anything else.
  static AppEntry from_dict(const Json& value);
};

// The file form: id, name, path, icon, then args when there are any.
void to_json(Json& j, const AppEntry& entry);
// The phone's form: id, name, icon. Path and args never leave the receiver.
Json public_json(const AppEntry& entry);

// Whether `text` holds a control character (U+0000-U+001F, U+007F or
// U+0080-U+009F). Such a path or argument is refused when added and never
// launched: Windows ends a path at a NUL, so "evil.bat\0.exe" would pass
// every check made on the whole text and then run evil.bat.
bool has_control_character(std::string_view text);

// A program the first start looks for: the first of its paths that is found
// wins.
struct AppCandidate {
  std::string name;
  std::vector<std::string> paths;
  std::string icon = DEFAULT_ICON;
  std::vector<std::string> args;
};

// The candidate table in its order, with %LOCALAPPDATA% and %APPDATA%
// expanded from the environment as it is now.
std::vector<AppCandidate> candidate_table();
// The same with the references expanded from `env`.
std::vector<AppCandidate> candidate_table(const platform::EnvLookup& env);

// The bytes of apps.json: the entries' file forms as a JSON array, two-space
// indent, UTF-8 with characters as themselves, CRLF line ends, no final line
// break.
std::string serialize_apps(const std::vector<AppEntry>& entries);

// The first 8 hex digits of a random version-4 UUID.
std::string new_app_id();

// Guarded by one mutex over the list and the writing of the file. Expected
// failures are logged and reported through the results.
class AppManager {
 public:
  // Starts a program detached (Platform::start_detached of the selected
  // platform); never throws.
  using Launcher = std::function<platform::StartOutcome(const std::string& program,
                                                        const std::vector<std::string>& args)>;

  // Loads `file` (apps.json in the data folder), or seeds it from
  // `candidates` (candidate_table()) when it is missing or cannot be read;
  // launches go through `launch`.
  AppManager(std::filesystem::path file, std::vector<AppCandidate> candidates, Launcher launch);

  // A copy of the catalogue, in order.
  std::vector<AppEntry> apps() const;
  // public_json() of each entry, as a JSON array.
  Json list_public() const;

  // Starts the entry's program detached, never through a command
  // interpreter. False for an unknown id, a program that is not found and a
  // program that cannot be started.
  bool launch(const std::string& app_id);

  // Appends an entry with a new id and saves; the path is stored unchanged.
  AppEntry add(std::string name, std::string path, std::string icon = DEFAULT_ICON,
               std::vector<std::string> args = {});

  // Removes the first entry with the id and saves; false when there is none.
  bool remove(const std::string& app_id);

 private:
  void _load();
  void _seed();
  void _set_aside();
  void _save();

  mutable std::mutex _mutex;
  const std::filesystem::path _file;
  const std::vector<AppCandidate> _candidates;
  const Launcher _launch;
  std::vector<AppEntry> _entries;
};

}  // namespace corvane::apps
