// The start-up step with real processes and files: installer events,
// waiting for the replaced program, the pid file, and the platform calls
// a restart relies on.
#include "receiver/updater/startup.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "receiver/platform/move_path.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/platform/sign_in.hpp"
#include "receiver/updater/command_line.hpp"
#include "tests/unit/updater/apply_fixture.hpp"

extern char** environ;

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the start-at-sign-in stand-in into a temporary folder.
class SignInFolder {
 public:
  SignInFolder() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) _saved = old;
    ::setenv("XDG_CONFIG_HOME", _dir.path().c_str(), 1);
  }
  ~SignInFolder() {
    if (_saved) {
      ::setenv("XDG_CONFIG_HOME", _saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  fs::path entry() const { return _dir.path() / "autostart" / "Corvane.desktop"; }

 private:
  testing::TempDir _dir;
  std::optional<std::string> _saved;
};

// A child process running `program` with `args`, ended and reaped at the end.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&_pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  ~Child() {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
  platform::ProcessId pid() const { return static_cast<platform::ProcessId>(_pid); }
  bool running() const {
    std::string stat = testing::read_file("/proc/" + std::to_string(_pid) + "/stat");
    return stat.find(") Z") == std::string::npos;
  }

 private:
  pid_t _pid = -1;
};

TEST(InstallerEvents, AfterInstallCreatesTheDataFolderAndSetsStartAtSignIn) {
  SignInFolder sign_in;
  ApplyFolders f;
  fs::remove_all(f.layout.data_dir);
  EXPECT_EQ(handle_startup({"--after-install", "--start-at-sign-in"}, f.layout),
            StartupResult::event_done);
  EXPECT_TRUE(fs::is_directory(f.layout.data_dir));
  EXPECT_EQ(platform::start_at_sign_in_program("Corvane"), f.layout.executable.string());
  // Started at sign-in, it waits in the tray without showing its window.
  EXPECT_NE(testing::read_file(sign_in.entry()).find("\" --background\n"), std::string::npos);
  // No pid file: an installer event is not a receiver.
  EXPECT_FALSE(fs::exists(f.layout.data_dir / PID_FILE));

  // Installed again without the option: the earlier registration goes.
  EXPECT_EQ(handle_startup({"--after-install"}, f.layout), StartupResult::event_done);
  EXPECT_FALSE(fs::exists(sign_in.entry()));
}

TEST(InstallerEvents, AfterInstallFailsWhenTheDataFolderCannotBeMade) {
  SignInFolder sign_in;
  ApplyFolders f;
  fs::remove_all(f.layout.data_dir);
  ApplyFolders::write(f.layout.data_dir, "a file in the way");
  EXPECT_EQ(handle_startup({"--after-install"}, f.layout), StartupResult::event_failed);
}

TEST(InstallerEvents, BeforeUninstallStopsTheReceiverOfThisInstallOnly) {
  SignInFolder sign_in;
  ApplyFolders f;
  fs::path sleeper = f.layout.install_dir / "corvane";
  fs::remove(sleeper);
  fs::copy_file("/bin/sleep", sleeper);
  // Another program that lies in the install folder is not the receiver.
  fs::path helper = f.layout.install_dir / "tools" / "helper";
  fs::create_directories(helper.parent_path());
  fs::copy_file("/bin/sleep", helper);
  Child ours(sleeper.string(), {"60"});
  Child other("/bin/sleep", {"60"});
  Child neighbour(helper.string(), {"60"});
  ASSERT_EQ(platform::register_start_at_sign_in("Corvane", sleeper.string()), "");
  ApplyFolders::write(f.aside() / "corvane", "left aside");
  ASSERT_TRUE(platform::wait_for_process_exit(ours.pid(), 0ms) == false);

  // A pid file naming a process of another program (a reused id) is left.
  ApplyFolders::write(f.layout.data_dir / PID_FILE, std::to_string(other.pid()) + "\n");
  EXPECT_EQ(handle_startup({"--before-uninstall"}, f.layout), StartupResult::event_done);
  EXPECT_TRUE(other.running());
  ApplyFolders::write(f.layout.data_dir / PID_FILE, std::to_string(neighbour.pid()) + "\n");
  EXPECT_EQ(handle_startup({"--before-uninstall"}, f.layout), StartupResult::event_done);
  EXPECT_TRUE(neighbour.running());

  ApplyFolders::write(f.layout.data_dir / PID_FILE, std::to_string(ours.pid()) + "\n");
  EXPECT_EQ(handle_startup({"--before-uninstall"}, f.layout), StartupResult::event_done);
  EXPECT_FALSE(ours.running());
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(neighbour.running());
  EXPECT_EQ(platform::start_at_sign_in_program("Corvane"), std::nullopt);
  EXPECT_FALSE(fs::exists(f.aside()));
  EXPECT_TRUE(f.data_untouched());
}

TEST(WaitPid, GoesOnOnceTheReplacedProgramHasEnded) {
  ApplyFolders f;
  Child old_program("/bin/sleep", {"0.4"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      handle_startup({"--headless", "--wait-pid", std::to_string(old_program.pid())}, f.layout),
      StartupResult::go_on);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(old_program.running());
  EXPECT_EQ(ApplyFolders::read(f.layout.data_dir / PID_FILE),
            std::to_string(platform::current_process_id()) + "\n");
}

TEST(WaitPid, GivesUpAfterTheTimeout) {
  ApplyFolders f;
  Child old_program("/bin/sleep", {"60"});
  StartupOptions options;
  options.wait_pid_timeout = 200ms;
  EXPECT_EQ(handle_startup({"--wait-pid", std::to_string(old_program.pid())}, f.layout, options),
            StartupResult::go_on);
  EXPECT_TRUE(old_program.running());
}

TEST(WaitPid, ArgumentRules) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(without_wait_pid({"a", "--wait-pid", "1", "--headless", "--wait-pid", "2"}),
            (Args{"a", "--headless"}));
}

TEST(PlatformForRestart, MovePathNeverReplaces) {
  ApplyFolders f;
  EXPECT_THROW(platform::move_path(f.staging / "corvane", f.layout.executable),
               fs::filesystem_error);
  EXPECT_EQ(ApplyFolders::read(f.layout.executable), "old program");
  platform::move_path(f.layout.executable, f.aside());
  EXPECT_EQ(ApplyFolders::read(f.aside()), "old program");
}

TEST(PlatformForRestart, AStartedProgramHoldsNoDescriptorOfOurs) {
  // A listening socket without close-on-exec, as a server's may be.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  auto started = platform::start_program("/bin/sleep", {"1"});
  ASSERT_EQ(started.status, platform::StartStatus::started) << started.error;
  ::close(listener);

  // The port is free again at once: the new program did not inherit it.
  int again = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(again, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  EXPECT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(again);

  auto missing = platform::start_program("/nonexistent/program", {});
  EXPECT_EQ(missing.status, platform::StartStatus::not_found);
}

}  // namespace
}  // namespace corvane::updater
