// What an update check costs the receiver: the SHA-256 of the installed
// files' tar, which the check compares with the index to choose deltas.
// Side by side in one run, each case in a child process of its own (so
// that its peak memory is its own): the tar built whole in memory and then
// digested (as checks did before), and the tar streamed through the digest
// (as they do now), for an install holding the given program as it is and
// stripped.
//
//   update_check_bench [PROGRAM]   (default: the corvane built beside it)
//
// Prints, per case: the program's size, the time of one digest and the
// child's peak resident memory, beside a child that only starts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "receiver/updater/digest.hpp"
#include "receiver/updater/package_tar.hpp"
#include "tests/support/receiver_process.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

struct Result {
  double ms = 0;
  double peak_mib = 0;
  bool ok = false;
};

// Runs `work` in a child; its wall time (measured in the child) and peak RSS.
Result in_child(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    work();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  r.ok = read(fds[0], &r.ms, sizeof r.ms) == sizeof r.ms;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.ok = r.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
  return r;
}

void print(const char* install, std::uintmax_t size, const char* mode, const Result& r) {
  std::printf("%-10s %10.1f MB  %-28s %9.1f ms  %8.1f MiB%s\n", install,
              static_cast<double>(size) / 1e6, mode, r.ms, r.peak_mib, r.ok ? "" : "  (failed)");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path program = argc > 1
                         ? fs::path(argv[1])
                         : fs::canonical("/proc/self/exe").parent_path().parent_path() / "corvane";
  if (!fs::is_regular_file(program)) {
    std::fprintf(stderr, "update_check_bench: no program %s\n", program.c_str());
    return 2;
  }
  testing::TempDir dir;
  fs::path controller = fs::path(CORVANE_SOURCE_ROOT) / "controller";
  for (const char* kind : {"as built", "stripped"}) {
    fs::path install = dir.path() / kind;
    fs::create_directories(install);
    fs::copy(controller, install / "controller", fs::copy_options::recursive);
    if (std::string(kind) == "stripped") {
      std::string command =
          "strip -o '" + (install / "corvane").string() + "' '" + program.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "update_check_bench: strip failed\n");
        return 2;
      }
    } else {
      fs::copy_file(program, install / "corvane");
    }
  }

  std::printf("%-10s %13s  %-28s %12s  %12s\n", "install", "program", "digest of the installed tar",
              "time", "peak RSS");
  Result idle = in_child([] {});
  print("-", 0, "(a child that only starts)", idle);
  for (const char* kind : {"as built", "stripped"}) {
    fs::path install = dir.path() / kind;
    std::uintmax_t size = fs::file_size(install / "corvane");
    std::string held, streamed;
    print(kind, size, "tar held whole (before)", in_child([&] {
            std::string tar = updater::pack_install_folder(install, "corvane");
            held = updater::sha256_hex(tar);
          }));
    print(kind, size, "tar streamed (now)",
          in_child([&] { streamed = updater::install_folder_tar_sha256(install, "corvane"); }));
  }
  // Both ways give the same digest.
  fs::path install = dir.path() / "stripped";
  bool same = updater::sha256_hex(updater::pack_install_folder(install, "corvane")) ==
              updater::install_folder_tar_sha256(install, "corvane");
  std::printf("same digest both ways: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
