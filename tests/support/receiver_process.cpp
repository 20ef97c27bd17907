#include "tests/support/receiver_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace corvane::testing {

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path candidate = fs::temp_directory_path() / ("corvane-test-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      _path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(_path, ec);
}

TmpfsDir::TmpfsDir() {
  char name[] = "/dev/shm/corvane-XXXXXX";
  if (::mkdtemp(name) != nullptr) _path = name;
}

TmpfsDir::~TmpfsDir() {
  std::error_code ec;
  if (!_path.empty()) fs::remove_all(_path, ec);
}

bool same_file_system(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool port_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

const char* built_receiver() { return CORVANE_BINARY; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ReceiverProcess::ReceiverProcess(ProcessOptions options, bool wait_listening)
    : _data_root_path(options.data_root.value_or(_data_root.path())) {
  _port = free_port();
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["LOCALAPPDATA"] = _data_root_path.string();
  env["CORVANE_PORT"] = std::to_string(_port);
  env["CORVANE_HOST"] = "127.0.0.1";
  env["CORVANE_PLATFORM"] = "virtual";
  // Each receiver gets its own discovery port, so tests never share one.
  env["CORVANE_DISCOVERY_PORT"] = std::to_string(free_port());
  for (const auto& [key, value] : options.env) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  if (auto it = env.find("CORVANE_PORT"); it != env.end()) {
    try {
      _port = std::stoi(it->second);
    } catch (...) {
    }
  }

  const bool port_chosen_here = options.env.find("CORVANE_PORT") == options.env.end();
  // Another test may take the free port before this receiver binds it: then
  // this receiver fails to listen and starts again on another port. Waiting
  // for its own "listening" line (not just an open port) keeps a test from
  // ever talking to another test's receiver.
  for (int attempt = 0;; ++attempt) {
    spawn(options, env);
    if (!wait_listening) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool listening = false;
    while (!listening) {
      listening = stderr_text().find("Server listening on") != std::string::npos;
      if (listening) break;
      if (!running()) break;
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("receiver did not listen:\n" + stderr_text());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (listening) return;
    bool port_taken = stderr_text().find("cannot listen") != std::string::npos;
    if (!port_taken || !port_chosen_here || attempt >= 5) {
      throw std::runtime_error("receiver exited early:\n" + stderr_text());
    }
    _port = free_port();
    env["CORVANE_PORT"] = std::to_string(_port);
    _status.reset();
  }
}

void ReceiverProcess::spawn(const ProcessOptions& options,
                            const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {options.binary};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::string out_path = (_output.path() / "stdout").string();
  std::string err_path = (_output.path() / "stderr").string();
  _pid = ::fork();
  if (_pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(options.stderr_fd >= 0 ? options.stderr_fd : err, 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (const auto& [resource, value] : options.rlimits) {
      rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    if (options.cpu) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(*options.cpu, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (_pid < 0) throw std::runtime_error("fork failed");
}

ReceiverProcess::~ReceiverProcess() {
  if (_pid > 0 && !_status) kill();
}

bool ReceiverProcess::running() {
  if (_status) return false;
  int status = 0;
  pid_t r = ::waitpid(_pid, &status, WNOHANG);
  if (r == _pid) {
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> ReceiverProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return _status;
}

int ReceiverProcess::stop() {
  if (running()) ::kill(_pid, SIGTERM);
  auto status = wait_exit();
  if (!status) {
    kill();
    return -1;
  }
  return *status;
}

void ReceiverProcess::send_signal(int signal_number) {
  if (running()) ::kill(_pid, signal_number);
}

void ReceiverProcess::kill() {
  if (running()) {
    ::kill(_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _status = 128 + SIGKILL;
  }
}

std::string ReceiverProcess::stdout_text() const { return read_file(_output.path() / "stdout"); }
std::string ReceiverProcess::stderr_text() const { return read_file(_output.path() / "stderr"); }

bool ReceiverProcess::wait_for_log(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (stderr_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace corvane::testing
