// A windowed run's standard streams away from Windows: a closed standard
// output or error is replaced by the null device, an open one is kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "receiver/platform/standard_streams.hpp"

namespace corvane::platform {
namespace {

bool is_null_device(int fd) {
  struct stat of_fd {
  }, of_null{};
  return ::fstat(fd, &of_fd) == 0 && ::stat("/dev/null", &of_null) == 0 &&
         of_fd.st_rdev == of_null.st_rdev && S_ISCHR(of_fd.st_mode);
}

// In a child process each, so that this process keeps its own streams.
TEST(StandardStreamsDeathTest, ClosedStreamsWriteToTheNullDeviceAndOpenOnesAreKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        discard_missing_standard_streams();
        bool ok = is_null_device(STDOUT_FILENO) && is_null_device(STDERR_FILENO) &&
                  (::fcntl(STDOUT_FILENO, F_GETFD) & FD_CLOEXEC) == 0 &&
                  ::write(STDOUT_FILENO, "x", 1) == 1;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        discard_missing_standard_streams();
        // Standard error is the death test's pipe, still there.
        bool ok = is_null_device(STDOUT_FILENO) && !is_null_device(STDERR_FILENO);
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::platform
