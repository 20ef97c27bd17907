#pragma once
// Runs the real receiver binary for end-to-end tests: a temporary data
// folder, a free loopback port, standard output and error captured.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

// A folder on a tmpfs (/dev/shm), another file system than the temporary
// folder's disk; path() is empty when none could be made.
class TmpfsDir {
 public:
  TmpfsDir();
  ~TmpfsDir();
  TmpfsDir(const TmpfsDir&) = delete;
  TmpfsDir& operator=(const TmpfsDir&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

// Whether two existing paths lie on one file system.
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();
// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

std::string read_file(const std::filesystem::path& path);

// The receiver built with the tests.
const char* built_receiver();

struct ProcessOptions {
  std::string binary = built_receiver();
  std::vector<std::string> args = {"--headless"};
  // Variables set for the child (on top of the parent's environment);
  // a value of nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // LOCALAPPDATA for the child: an existing folder (for example the data
  // root of an earlier, stopped instance) instead of a fresh temporary one.
  std::optional<std::filesystem::path> data_root;
  // Standard error for the child instead of the captured file (stderr_text()
  // is then empty, and waiting for the listening line needs that file: start
  // with wait_listening false).
  int stderr_fd = -1;
  // Resource limits set in the child before it runs the binary, as
  // setrlimit(resource, {value, value}): RLIMIT_STACK, RLIMIT_NOFILE, ...
  std::map<int, unsigned long> rlimits;
  // The processor the child is pinned to before it runs the binary (the
  // benchmarks give the receiver one core and the client the others).
  std::optional<int> cpu;
};

class ReceiverProcess {
 public:
  // Starts the binary. When `wait_listening` is set, waits until the port
  // accepts connections (the default env gets a fresh LOCALAPPDATA and port).
  explicit ReceiverProcess(ProcessOptions options = {}, bool wait_listening = true);
  ~ReceiverProcess();
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;

  int port() const { return _port; }
  pid_t pid() const { return _pid; }
  const std::filesystem::path& data_root() const { return _data_root_path; }
  std::filesystem::path data_dir() const { return _data_root_path / "Corvane"; }

  // Waits for the process to end by itself; returns its exit status, or
  // nullopt when it is still running after the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends SIGTERM and waits; returns the exit status.
  int stop();
  // Sends a signal and returns at once.
  void send_signal(int signal_number);
  // SIGKILL without any clean-up in the receiver.
  void kill();
  bool running();

  std::string stdout_text() const;
  std::string stderr_text() const;

  // Waits until standard error holds `text`.
  bool wait_for_log(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void spawn(const ProcessOptions& options, const std::map<std::string, std::string>& env);

  TempDir _data_root;
  std::filesystem::path _data_root_path;
  TempDir _output;
  int _port = 0;
  pid_t _pid = -1;
  std::optional<int> _status;
};

}  // namespace corvane::testing
