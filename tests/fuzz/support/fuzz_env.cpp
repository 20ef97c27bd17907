/*
 * Gives the process one temporary folder, created on first use, and points the environment at it
 * before anything else reads those variables. The other folders are made beneath it, and a handler
 * registered at creation deletes the whole tree at normal exit. The root pointer is the only
 * shared state and has no lock, so the first call must not race with another.
 */
#include "tests/fuzz/support/fuzz_env.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <spdlog/sinks/null_sink.h>

#include "receiver/log.hpp"

namespace fs = std::filesystem;

namespace corvane::fuzz {
namespace {

fs::path* g_root = nullptr;

void remove_root() {
  if (g_root == nullptr) return;
  std::error_code ignored;
  fs::remove_all(*g_root, ignored);
}

}  // namespace

const fs::path& setup_fuzz_env() {
  if (g_root != nullptr) return *g_root;
  // In memory where there is such a folder: the managers flush their files
  // to disk on every save, which would slow the runs to a crawl.
  std::error_code ec;
  fs::path base =
      fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real folder name.
  std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_root = new fs::path(pattern);
  std::atexit(remove_root);
  fs::create_directories(*g_root / "home");
  ::setenv("LOCALAPPDATA", (*g_root).c_str(), 1);
  ::setenv("HOME", (*g_root / "home").c_str(), 1);
  ::setenv("CORVANE_PLATFORM", "virtual", 1);
  ::unsetenv("CORVANE_VIRTUAL_JOURNAL");
  ::unsetenv("CORVANE_VIRTUAL_MONITORS");
  log::setup_logging(std::make_shared<spdlog::sinks::null_sink_mt>());
  return *g_root;
}

// The name must be relative: joining an absolute one would discard the root, and that other folder
// would be emptied.
fs::path fresh_dir(std::string_view name) {
  fs::path dir = setup_fuzz_env() / name;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Aborting, unlike throwing, cannot be swallowed by a catch block around the failed check.
void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace corvane::fuzz
