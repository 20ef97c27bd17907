// The claim on a data folder away from Windows: an exclusive flock() on
// receiver.lock, which holds the holder's process id, and SIGUSR1 from a
// later start as its request to show the window. The handler only writes a
// byte to a pipe; a thread of the lock's own reads it and runs the callback.
#include "receiver/platform/single_instance.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "receiver/platform/folders.hpp"

namespace corvane::platform {
namespace {

constexpr std::chrono::milliseconds CLAIM_RETRY{100};

// Written by the signal handler; one lock per process.
int g_wake_fd = -1;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void on_show_signal(int) {
  const int saved = errno;
  if (g_wake_fd >= 0) {
    const char byte = 1;
    (void)!::write(g_wake_fd, &byte, 1);
  }
  errno = saved;
}

class PosixInstanceLock final : public InstanceLock {
 public:
  PosixInstanceLock(int fd, int wake_read, int wake_write)
      : _fd(fd), _wake_read(wake_read), _wake_write(wake_write) {
    _reader = std::thread([this] { _read(); });
  }

  ~PosixInstanceLock() override {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, nullptr);
    g_wake_fd = -1;
    ::close(_wake_write);  // ends the reader
    if (_reader.joinable()) _reader.join();
    ::close(_wake_read);
    // The id goes before the lock, so that a reader never finds our id in
    // a file nobody holds.
    (void)!::ftruncate(_fd, 0);
    ::close(_fd);
  }

  void on_show_request(std::function<void()> callback) override {
    std::lock_guard lock(_mutex);
    _callback = std::move(callback);
    // A later start reads from the file whether anyone takes its request.
    const std::string text = std::to_string(::getpid()) + (_callback ? "\nwindow\n" : "\n");
    if (::ftruncate(_fd, 0) == 0) (void)!::pwrite(_fd, text.data(), text.size(), 0);
  }

 private:
  void _read() {
    char byte;
    while (true) {
      const ssize_t n = ::read(_wake_read, &byte, 1);
      if (n == 0) return;
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::function<void()> callback;
      {
        std::lock_guard lock(_mutex);
        callback = _callback;
      }
      if (callback) callback();
    }
  }

  int _fd, _wake_read, _wake_write;
  std::mutex _mutex;
  std::function<void()> _callback;
  std::thread _reader;
};

int open_lock_file(const std::filesystem::path& data_dir) {
  return ::open((data_dir / INSTANCE_LOCK_FILE).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

std::unique_ptr<InstanceLock> try_claim(const std::filesystem::path& data_dir) {
  const int fd = open_lock_file(data_dir);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return nullptr;
  }
  g_wake_fd = wake[1];
  struct sigaction action {};
  action.sa_handler = &on_show_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);
  auto lock = std::make_unique<PosixInstanceLock>(fd, wake[0], wake[1]);
  // The id only once the handler is in place: a request before it would
  // end this process.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) return nullptr;
  return lock;
}

}  // namespace

std::unique_ptr<InstanceLock> claim_instance(const std::filesystem::path& data_dir,
                                             std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (auto lock = try_claim(data_dir)) return lock;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(CLAIM_RETRY);
  }
}

ShowRequest ask_running_instance_to_show(const std::filesystem::path& data_dir) {
  const int fd = open_lock_file(data_dir);
  if (fd < 0) return ShowRequest::no_holder;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {  // nobody holds it
    ::close(fd);
    return ShowRequest::no_holder;
  }
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  // Still starting, or running without a window.
  if (pid <= 0 || std::string(text).find("window") == std::string::npos) {
    return ShowRequest::refused;
  }
  return ::kill(static_cast<pid_t>(pid), SIGUSR1) == 0 ? ShowRequest::shown : ShowRequest::refused;
}

}  // namespace corvane::platform
