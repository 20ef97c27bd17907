// Processes on Linux: /proc for arguments, program files and states, fork
// and exec in a new session for a restart, signals to end one.
#include "receiver/platform/process_control.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace corvane::platform {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// strerror's text, without its shared buffer.
std::string error_text(int error) { return std::generic_category().message(error); }

// Whether the process exists and has not ended: a zombie (ended, not yet
// reaped) counts as ended.
bool is_running(ProcessId pid) {
  if (pid == 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (comm) S ...": the state follows the last ')', as comm may hold any.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

std::vector<std::string> command_line_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program name
  return args;
}

StartOutcome start_program(const std::string& program, const std::vector<std::string>& args) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(program), ec)) {
    return {StartStatus::not_found, program + ": no such program file"};
  }
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int report[2];
  long open_max = ::sysconf(_SC_OPEN_MAX);
  int max_fd = open_max > 0 && open_max < 1048576 ? static_cast<int>(open_max) : 65536;
  // Closes the descriptors [first, end), end -1 meaning all above first.
  auto close_from = [max_fd](int first, int end) {
#ifdef SYS_close_range
    unsigned last = end < 0 ? ~0U : static_cast<unsigned>(end - 1);
    if (first > static_cast<int>(last) && end >= 0) return;
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), last, 0) == 0) return;
#endif
    for (int fd = first; fd < (end < 0 ? max_fd : end); ++fd) ::close(fd);
  };
  if (::pipe2(report, O_CLOEXEC) != 0) return {StartStatus::failed, error_text(errno)};
  pid_t child = ::fork();
  if (child < 0) {
    int saved = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {StartStatus::failed, error_text(saved)};
  }
  if (child == 0) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // No descriptor of this process (listening sockets above all) may live
    // on in the new program; the report pipe closes itself on exec.
    close_from(3, report[1]);
    close_from(report[1] + 1, -1);
    ::execv(argv[0], argv.data());
    int error = errno;
    [[maybe_unused]] ssize_t n = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    return {error == ENOENT ? StartStatus::not_found : StartStatus::failed,
            program + ": " + error_text(error)};
  }
  return {StartStatus::started, {}};
}

bool wait_for_process_exit(ProcessId pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (is_running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return true;
}

std::string process_executable_path(ProcessId pid) {
  if (!is_running(pid)) return {};
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return {};
  std::string text = exe.string();
  // A program file renamed or removed while it runs reads " (deleted)".
  const std::string deleted = " (deleted)";
  if (text.size() > deleted.size() && text.ends_with(deleted)) {
    text.resize(text.size() - deleted.size());
  }
  return text;
}

bool end_process(ProcessId pid, std::chrono::milliseconds timeout) {
  if (!is_running(pid)) return true;
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0 && errno == ESRCH) return true;
  if (wait_for_process_exit(pid, timeout)) return true;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  return wait_for_process_exit(pid, timeout);
}

}  // namespace corvane::platform
