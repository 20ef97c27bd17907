#include "receiver/platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvane::platform {
namespace {

void discard_if_closed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1) return;
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  if (null_fd == fd) {
    ::fcntl(fd, F_SETFD, 0);  // the lowest free descriptor was this one
  } else {
    ::dup2(null_fd, fd);  // the copy is not closed on exec
    ::close(null_fd);
  }
}

}  // namespace

// A process started from a terminal already writes to it.
void attach_parent_console() noexcept {}

bool prepare_console_output() noexcept { return true; }

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature all systems share
void on_console_end(std::function<void()>) {}

void write_standard_output(const std::string& text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void discard_missing_standard_streams() noexcept {
  discard_if_closed(STDOUT_FILENO);
  discard_if_closed(STDERR_FILENO);
}

bool standard_error_is_terminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace corvane::platform
