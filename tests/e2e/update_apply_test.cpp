// Applying an update to a copy of an install folder with the real
// receivers: the new build (another version) comes up on the same port
// with the same pairing, an apply cut short is finished by the next start,
// and the installer events of the real binary.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <thread>

#include "receiver/updater/apply.hpp"
#include "tests/support/e2e.hpp"

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string OLD_VERSION = "0.2.46";
const std::string NEW_VERSION = CORVANE_NEXT_VERSION;

struct SimulatedCrash {};

// The programs are large (debug information): a link where the file system
// allows, a copy otherwise.
void place_program(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to);
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

// An install folder with the receiver and its controller, a data folder
// root (LOCALAPPDATA, on a tmpfs when asked) and a staging tree of the next
// version under the data folder.
class UpdateApply : public ::testing::Test {
 protected:
  explicit UpdateApply(bool data_on_tmpfs = false) {
    if (data_on_tmpfs) _tmpfs = std::make_unique<TmpfsDir>();
    fs::create_directories(install());
    place_program(corvane::testing::built_receiver(), program());
    fs::copy(fs::path(CORVANE_SOURCE_ROOT) / "controller", install() / "controller",
             fs::copy_options::recursive);
    fs::create_directories(staging());
    place_program(CORVANE_NEXT_BINARY, staging() / "corvane");
    fs::copy(fs::path(CORVANE_SOURCE_ROOT) / "controller", staging() / "controller",
             fs::copy_options::recursive);
    std::ofstream(staging() / "controller" / "next.txt") << NEW_VERSION;
  }
  ~UpdateApply() override { stop_detached_receiver(); }

  fs::path install() const { return _root.path() / "install"; }
  fs::path program() const { return install() / "corvane"; }
  fs::path data_root() const {
    return _tmpfs && !_tmpfs->path().empty() ? _tmpfs->path() / "local" : _root.path() / "local";
  }
  fs::path data_dir() const { return data_root() / "Corvane"; }
  fs::path config_home() const { return _root.path() / "config"; }
  fs::path staging() const { return data_dir() / "updates" / "staging"; }
  updater::InstallLayout layout() const { return {install(), program(), data_dir()}; }

  ProcessOptions options(std::vector<std::string> args = {"--headless"}) const {
    return {.binary = program().string(),
            .args = std::move(args),
            .env = {{"XDG_CONFIG_HOME", config_home().string()}},
            .data_root = data_root()};
  }

  // The receiver the restart started is nobody's child: the pid file names it.
  void stop_detached_receiver() {
    fs::path pid_file = data_dir() / "receiver.pid";
    if (!fs::exists(pid_file)) return;
    pid_t pid = std::stoi(read_file(pid_file));
    if (pid > 0 && pid != ::getpid()) ::kill(pid, SIGKILL);
  }

  // The version /api/status reports; empty when nothing answers.
  static std::string version_at(int port) {
    try {
      auto reply = HttpClient(port).get("/api/status");
      return reply.status == 200 ? reply.json()["version"].get<std::string>() : "";
    } catch (const std::exception&) {
      return "";
    }
  }

  static bool wait_for_version(int port, const std::string& version) {
    for (int i = 0; i < 500; ++i) {
      if (version_at(port) == version) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  TempDir _root;
  std::unique_ptr<TmpfsDir> _tmpfs;

 protected:
  void update_and_restart();
};

void UpdateApply::update_and_restart() {
  std::string token;
  int port = 0;
  {
    ReceiverProcess old_receiver(options());
    port = old_receiver.port();
    HttpClient client(port);
    token = pair_device(client);
    EXPECT_EQ(version_at(port), OLD_VERSION);
    old_receiver.stop();
  }
  std::string devices = read_file(data_dir() / "devices.json");

  // The running program applies the update and restarts on its own port.
  place_program(UPDATE_PROBE_BINARY, program());
  ProcessOptions probe = options();
  probe.env["CORVANE_PORT"] = std::to_string(port);
  probe.env["CORVANE_TEST_STAGING"] = staging().string();
  ReceiverProcess old_program(probe, false);
  ASSERT_EQ(old_program.wait_exit(10s), 0) << old_program.stderr_text();

  ASSERT_TRUE(wait_for_version(port, NEW_VERSION)) << old_program.stderr_text();
  EXPECT_EQ(read_file(data_dir() / "devices.json"), devices);
  HttpClient client(port);
  EXPECT_EQ(client.get("/api/devices", bearer(token)).status, 200);
  EXPECT_EQ(read_file(install() / "controller" / "next.txt"), NEW_VERSION);
  EXPECT_TRUE(fs::exists(install() / "controller" / "index.html"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(data_dir() / "updates" / updater::APPLY_MARKER));
  // The new program waited for the old one before it listened, then
  // removed what the apply set aside.
  EXPECT_TRUE(old_program.wait_for_log("Server listening on")) << old_program.stderr_text();
  EXPECT_EQ(old_program.stderr_text().find("cannot listen"), std::string::npos);
  EXPECT_FALSE(fs::exists(install() / updater::ASIDE_DIR));

  // The uninstaller's event stops it.
  ReceiverProcess uninstall(options({"--before-uninstall"}), false);
  EXPECT_EQ(uninstall.wait_exit(10s), 0) << uninstall.stderr_text();
  for (int i = 0; i < 100 && port_accepts(port); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(port_accepts(port));
}

TEST_F(UpdateApply, NewBuildAnswersWithItsVersionAndTheSamePairing) { update_and_restart(); }

// The data folder on another file system than the install folder (a
// profile on another drive): renames cannot carry the staged tree across,
// so it is copied beside the install first.
class CrossDeviceUpdate : public UpdateApply {
 protected:
  CrossDeviceUpdate() : UpdateApply(true) {}
};

TEST_F(CrossDeviceUpdate, AppliesWhenTheDataFolderIsOnAnotherFileSystem) {
  if (same_file_system(data_dir(), install())) GTEST_SKIP() << "no tmpfs at /dev/shm";
  update_and_restart();
  EXPECT_FALSE(fs::exists(install() / updater::STAGED_DIR));
}

TEST_F(UpdateApply, WaitsForTheReplacedProgramBeforeItListens) {
  // The old program: a process that ends when told, and its port.
  pid_t old_pid = -1;
  char sleep_program[] = "/bin/sleep";
  char sleep_time[] = "60";
  char* argv[] = {sleep_program, sleep_time, nullptr};
  ASSERT_EQ(::posix_spawn(&old_pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(held, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  ProcessOptions o = options({"--headless", "--wait-pid", std::to_string(old_pid)});
  o.binary = CORVANE_NEXT_BINARY;
  o.env["CORVANE_PORT"] = std::to_string(port);
  ReceiverProcess next(o, false);
  // Had it not waited, it would have met the taken port and ended.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(next.running()) << next.stderr_text();
  EXPECT_EQ(next.stdout_text(), "");

  ::close(held);
  ::kill(old_pid, SIGKILL);
  ::waitpid(old_pid, nullptr, 0);
  EXPECT_TRUE(wait_for_version(port, NEW_VERSION)) << next.stderr_text();
  // --wait-pid did not hide --headless: the banner is there.
  EXPECT_NE(next.stdout_text().find("Corvane v" + NEW_VERSION), std::string::npos);
}

// An apply stopped after some moves; the program then in the install folder
// is started.
struct Interruption {
  updater::ProgramSwap swap;
  int crash_after;
  std::string version;
};

class InterruptedUpdate : public UpdateApply, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedUpdate, NextStartCompletesOrRollsBack) {
  std::ofstream(data_dir() / "devices.json") << "{\"devices\": []}\n";
  EXPECT_THROW(updater::install_staged(
                   staging(), layout(),
                   [](int step) {
                     if (step == GetParam().crash_after) throw SimulatedCrash{};
                   },
                   GetParam().swap),
               SimulatedCrash);
  ReceiverProcess receiver(options());
  EXPECT_EQ(version_at(receiver.port()), GetParam().version);
  EXPECT_EQ(fs::exists(install() / "controller" / "next.txt"), GetParam().version == NEW_VERSION);
  EXPECT_FALSE(fs::exists(data_dir() / "updates" / updater::APPLY_MARKER));
  EXPECT_FALSE(fs::exists(install() / updater::ASIDE_DIR));
  EXPECT_FALSE(fs::exists(install() / updater::STAGED_DIR));
  EXPECT_EQ(read_file(data_dir() / "devices.json"), "{\"devices\": []}\n");
}

// A crash after every single step, each followed by a start of whatever
// program is at the install path: 1 controller aside, 2 new controller in,
// 3 old program kept aside under a second name; then in one step 4 new
// program renamed over it (the marker still there); handed over as on
// Windows 4 the staged program started, 5 it renamed over the old one, 6
// the marker removed.
using updater::ProgramSwap;
INSTANTIATE_TEST_SUITE_P(Steps, InterruptedUpdate,
                         ::testing::Values(Interruption{ProgramSwap::one_step, 1, OLD_VERSION},
                                           Interruption{ProgramSwap::one_step, 2, OLD_VERSION},
                                           Interruption{ProgramSwap::one_step, 3, OLD_VERSION},
                                           Interruption{ProgramSwap::one_step, 4, NEW_VERSION},
                                           Interruption{ProgramSwap::hand_over, 1, OLD_VERSION},
                                           Interruption{ProgramSwap::hand_over, 2, OLD_VERSION},
                                           Interruption{ProgramSwap::hand_over, 3, OLD_VERSION},
                                           Interruption{ProgramSwap::hand_over, 4, OLD_VERSION},
                                           Interruption{ProgramSwap::hand_over, 5, NEW_VERSION},
                                           Interruption{ProgramSwap::hand_over, 6, NEW_VERSION}));

// The staged program of a handed-over apply, started as the ending program
// starts it: it puts itself in place and starts the installed program.
TEST_F(UpdateApply, TheStagedProgramFinishesAHandOverAndStartsTheInstalledOne) {
  EXPECT_THROW(updater::install_staged(
                   staging(), layout(),
                   [](int step) {
                     if (step == 4) throw SimulatedCrash{};
                   },
                   ProgramSwap::hand_over),
               SimulatedCrash);
  fs::path staged = install() / updater::STAGED_DIR / "staging" / "corvane";
  ProcessOptions o = options({updater::FINISH_UPDATE_ARG, program().string(), "--headless"});
  o.binary = staged.string();
  int port = free_port();
  o.env["CORVANE_PORT"] = std::to_string(port);
  ReceiverProcess finisher(o, false);
  ASSERT_EQ(finisher.wait_exit(10s), 0) << finisher.stderr_text();

  ASSERT_TRUE(wait_for_version(port, NEW_VERSION)) << finisher.stderr_text();
  EXPECT_EQ(read_file(program()), read_file(CORVANE_NEXT_BINARY));
  EXPECT_EQ(read_file(install() / "controller" / "next.txt"), NEW_VERSION);
  EXPECT_FALSE(fs::exists(data_dir() / "updates" / updater::APPLY_MARKER));
  EXPECT_FALSE(fs::exists(data_dir() / "updates" / "notice.txt"));  // nothing went wrong
  EXPECT_FALSE(fs::exists(install() / updater::STAGED_DIR));
  EXPECT_FALSE(fs::exists(install() / updater::ASIDE_DIR));
}

TEST_F(UpdateApply, InstallerEventsEndTheProcessWithTheirEffects) {
  fs::path entry = config_home() / "autostart" / "Corvane.desktop";
  ReceiverProcess install_event(options({"--after-install", "--start-at-sign-in"}), false);
  EXPECT_EQ(install_event.wait_exit(10s), 0) << install_event.stderr_text();
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_NE(read_file(entry).find("Exec=\"" + program().string() + "\""), std::string::npos)
      << read_file(entry);
  EXPECT_EQ(install_event.stdout_text(), "");  // no banner: it never started a receiver

  ReceiverProcess uninstall_event(options({"--before-uninstall"}), false);
  EXPECT_EQ(uninstall_event.wait_exit(10s), 0) << uninstall_event.stderr_text();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::is_directory(data_dir()));  // the uninstaller decides about the data
}

}  // namespace
}  // namespace corvane::testing
