// Programs away from Windows: posix_spawn, never a shell, and the search
// path is PATH.
#include "receiver/platform/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/posix/launch.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

StartOutcome spawn(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // No descriptor of the receiver (its listening sockets above all) lives on
  // in the program, which may outlast it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) return {StartStatus::not_found, "No such file: " + program};
  if (rc != 0) {
    return {StartStatus::failed,
            program + ": " + std::error_code(rc, std::generic_category()).message()};
  }
  // Reap it when it ends, so that it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {StartStatus::started, {}};
}

}  // namespace

StartOutcome start_detached(const std::string& program, const std::vector<std::string>& args) {
  try {
    return posix::launch_program_file(
        program, args,
        [&program](const std::vector<std::string>& argv) { return spawn(program, argv); });
  } catch (const std::exception& e) {
    return {StartStatus::failed, e.what()};
  }
}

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
