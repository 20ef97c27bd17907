// Programs away from Windows: the search path is PATH; on the X11 desktop a
// start creates the process, on the virtual one it is recorded in the
// journal instead.
#include "receiver/platform/processes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/journal.hpp"
#include "receiver/platform/x11/platform.hpp"
#include "receiver/platform/x11/spawn.hpp"

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The launches of this process, appended to the same journal file as the
// virtual desktop's calls.
class LaunchJournal {
 public:
  void record(const std::string& program, const std::vector<std::string>& argv) {
    std::lock_guard lock(_mutex);
    if (!_journal.enabled()) return;
    Json record{{"ts_ns", steady_clock_ns()}, {"call", "create_process"}};
    record["application_name"] = program;
    record["command_line"] = windows_command_line(argv);
    record["argv"] = argv;
    record["creation_flags"] = LAUNCH_CREATION_FLAGS;
    _journal.append(record);
  }

 private:
  std::mutex _mutex;
  VirtualJournal _journal{config::process_env(VIRTUAL_JOURNAL_ENV).value_or("")};
};

LaunchJournal& launch_journal() {
  static LaunchJournal journal;
  return journal;
}

}  // namespace

StartOutcome start_detached(const std::string& program, const std::vector<std::string>& args) {
  try {
    if (!platform_selected()) {
      return {StartStatus::failed,
              "no platform is selected: programs are started only on Windows or, recorded, "
              "on the virtual platform (CORVANE_PLATFORM=virtual)"};
    }
  } catch (const PlatformError& e) {
    return {StartStatus::failed, e.what()};
  }
  std::error_code ec;
  if (!fs::is_regular_file(path_from_utf8(program), ec)) {
    return {StartStatus::not_found, "No such file: " + program};
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  if (x11_selected()) return x11::spawn_detached(program, argv);
  launch_journal().record(program, argv);
  return {StartStatus::started, {}};
}

std::optional<std::string> find_on_search_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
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
  return expand_percent_references(text, config::process_env);
}

}  // namespace corvane::platform
