// The feed framework against a real HTTPS feed on loopback: a feed built by
// the release tool from four builds, signed with a key made for the test,
// served over HTTPS (with real 404s) with a certificate of a test CA.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "receiver/json.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/digest.hpp"
#include "receiver/updater/feed_framework.hpp"
#include "receiver/updater/https_fetcher.hpp"
#include "receiver/updater/manager.hpp"
#include "receiver/updater/timers.hpp"
#include "tests/support/https_file_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::ClientOptions;
using updater::FeedUpdate;

// Ascending order matters: the list goes to the release tool as it stands. It puts three steps
// between the oldest build and the newest, and two between 0.2.45 and the newest, so the tests can
// reach both the delta path and the full package.
const char* const VERSIONS[] = {"0.2.44", "0.2.45", "0.2.46", "0.2.47"};

// Returns what the command prints on standard output. A non-zero wait status from pclose marks the
// test as failed, but the output still comes back and the caller goes on. The error redirect is
// appended as text, so in a compound command it binds to the last part alone.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// Replaces a file whole, making its parent folders first. The temporary stream closes at the end
// of the statement, so the bytes are on file when the call returns and a server may read them at
// once.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The files of a folder and their contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
  // Keys are paths relative to `dir`, so two trees under different roots compare equal when names
  // and contents agree. Folders are not entered: an extra empty folder or a changed permission
  // goes unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = read_file(e.path());
  }
  return files;
}

// One build's install folder: a program of some size that changes a little
// from version to version, and the controller folder.
void make_build(const fs::path& dir, const std::string& version) {
  // The fixed seed gives every version the same 300000 bytes; just the six characters of the
  // version at offset 1000 differ, and the size stays the same. Another call with the same version
  // makes identical files, which the tests that pass off 0.2.47 as 0.2.48 depend on.
  std::mt19937 random(7);
  std::string program(300000, '\0');
  for (char& c : program) c = static_cast<char>(random());
  program.replace(1000, version.size(), version);
  write(dir / "corvane", program);
  fs::permissions(dir / "corvane", fs::perms::owner_exec, fs::perm_options::add);
  write(dir / "controller/index.html", "<title>Corvane " + version + "</title>");
  write(dir / "controller/icons/icon.png", "icon");
  // A plain string comparison, which orders these versions rightly while the last part has two
  // digits. The step from 0.2.45 to 0.2.46 thus adds a file, so a rebuilt tree is checked for new
  // files as well as changed ones.
  if (version >= "0.2.46") write(dir / "controller/new.js", "// since 0.2.46");
}

using FeedServer = HttpsFileServer;

// `openssl s_server` that sends whatever the test writes to its standard
// input, as it is written: a server that answers 500, or trickles.
class PipedServer {
 public:
  PipedServer(const fs::path& cert, const fs::path& key) {
    // Chosen before the fork, so that parent and child agree on the port.
    _port = free_port();
    int fds[2];
    if (pipe(fds) != 0) return;
    _pid = fork();
    if (_pid == 0) {
      // The pipe's read end becomes the server's standard input: what send() writes in the parent
      // is what the server passes on to its client.
      dup2(fds[0], 0);
      // The child gives up its copy of the write end. While it held one, closing `_in` in the
      // parent would not give the server an end of file.
      close(fds[1]);
      FILE* null = std::fopen("/dev/null", "w");
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
      std::string accept = "127.0.0.1:" + std::to_string(_port);
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert",
             cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      // Reached just when execlp fails. _exit leaves without running the exit handlers or flushing
      // the buffers the child inherited from the test program.
      _exit(127);
    }
    close(fds[0]);
    _in = fds[1];
    // Waits up to 100 times 50 ms, about 5 s, for the server to listen. Each probe is a real
    // connection, hence the pause that follows.
    for (int i = 0; i < 100 && !port_accepts(_port); ++i) std::this_thread::sleep_for(50ms);
    // The probe's connection must be over before anything is written, or
    // the server sends it there.
    std::this_thread::sleep_for(300ms);
  }
  // The order counts: the trickle thread writes to `_in`, so it is told to stop and joined before
  // the descriptor is closed. The server is then ended and reaped, so that no zombie process stays
  // behind.
  ~PipedServer() {
    _stop = true;
    if (_trickle.joinable()) _trickle.join();
    if (_in >= 0) close(_in);
    kill(_pid, SIGTERM);
    waitpid(_pid, nullptr, 0);
  }
  // The `::` picks the system call; a bare `write` would find the file helper above. The tests
  // send the answer before their client connects, and the pipe holds it until the server reads it.
  void send(const std::string& bytes) {
    if (::write(_in, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "pipe";
  }
  // `head` at once, then two bytes every half second: 4 B/s.
  void trickle(const std::string& head) {
    // Sent on the caller's thread before the other one starts, so the dots always come after the
    // header and count as body. A promised body of 100000 bytes would take about 25000 s at this
    // rate.
    send(head);
    _trickle = std::thread([this] {
      while (!_stop) {
        send("..");
        // The half second is cut into slices of 100 ms so that the destructor's join does not wait
        // for a whole pause.
        for (int i = 0; i < 5 && !_stop; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }
  int port() const { return _port; }

 private:
  int _port = 0;
  pid_t _pid = -1;
  int _in = -1;
  // Written by the destructor and read by the trickle thread, hence atomic.
  std::atomic<bool> _stop{false};
  std::thread _trickle;
};

// Keys, certificates, builds and the signed feed are made once per suite in `shared`. Each test
// serves its own copy of the feed from `dir`, so it may delete or alter feed files without
// touching the next test. The install and data folders lie in `dir` too.
class UpdateFeed : public ::testing::Test {
 protected:
  // The parameterised suites derived from this class run it again for themselves, so the static
  // keys are replaced together with the feed they signed. A key must not be kept from one suite to
  // the next.
  static void SetUpTestSuite() {
    shared = new TempDir();
    const fs::path& root = shared->path();
    run("cd " + root.string() +
        " && (openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -keyout ca.key -out ca.crt -days 2 -subj /CN=corvane-test-ca"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -keyout server.key -out server.csr -subj /CN=localhost"
        " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > server.ext"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
        " -out server.crt -days 2 -extfile server.ext) >/dev/null 2>&1");
    std::string tool = CORVANE_RELEASE_TOOL;
    public_key_hex = run(tool + " keygen " + (root / "release.key").string());
    // The tool's output starts with the public key: 64 hex digits for 32 bytes. What follows, such
    // as the line end, is cut off.
    public_key_hex = public_key_hex.substr(0, 64);
    // A well-formed key that did not sign the feed, for the tests in which the signature has to
    // fail although the index is intact.
    other_key_hex = run(tool + " keygen " + (root / "other.key").string()).substr(0, 64);
    std::string builds;
    for (const char* v : VERSIONS) {
      make_build(root / "builds" / v, v);
      // Builds arguments of the form ` 0.2.44=<root>/builds/0.2.44`, each with a leading space so
      // that they can be appended to the command directly.
      builds += std::string(" ") + v + "=" + (root / "builds" / v).string();
    }
    // The folders below `feed` repeat the path part of url(), and feed_file() looks there too: the
    // three have to change together.
    run(tool + " feed --level 3 --key " + (root / "release.key").string() + " --out " +
        (root / "feed/updates/windows").string() + builds);
  }
  static void TearDownTestSuite() {
    delete shared;
    // Cleared
    shared = nullptr;
  }

  void SetUp() override {
    // The copy has to exist before the server starts on it. Certificate and key are read from the
    // shared folder, as no test alters them.
    fs::copy(shared->path() / "feed", dir.path() / "feed", fs::copy_options::recursive);
    server = std::make_unique<FeedServer>(dir.path() / "feed", shared->path() / "server.crt",
                                          shared->path() / "server.key");
  }

  fs::path feed_file(const std::string& name) const {
    return dir.path() / "feed/updates/windows" / name;
  }
  std::string url() const {
    return "https://127.0.0.1:" + std::to_string(server->port()) + "/updates/windows";
  }
  fs::path data_dir() const { return dir.path() / "data"; }

  // A client for an install of `version` (a copy of its build).
  std::unique_ptr<updater::UpdateClient> client_for(const std::string& version,
                                                    std::string feed_url = {},
                                                    std::string key_hex = public_key_hex) {
    // Starts from an empty folder each time, so a second call in one test brings back an
    // unmodified install. Some tests call this for the folder alone and drop the client.
    fs::path install = dir.path() / "install";
    fs::remove_all(install);
    // The feed's own versions are copied from the shared builds. Another one, such as 0.2.48 for
    // an install newer than the feed, is made on the spot.
    if (fs::exists(shared->path() / "builds" / version)) {
      fs::copy(shared->path() / "builds" / version, install, fs::copy_options::recursive);
    } else {
      make_build(install, version);
    }
    // The framework is a local and ends with this function while the client is used afterwards.
    // The layout callback holds `install` by value for the same reason; a reference would dangle
    // once the function returns.
    updater::FeedFramework framework(
        {feed_url.empty() ? url() : feed_url, key_hex, (shared->path() / "ca.crt").string()},
        [this, install] {
          return updater::InstallLayout{install, install / "corvane", data_dir()};
        },
        version);
    return framework.create_client(framework.feed_url(), ClientOptions{});
  }

  // Turns a refusal into its text so that a test can search it. When nothing is thrown the fixed
  // text comes back, which makes the search fail and shows up in the failure message.
  static std::string error_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  static TempDir* shared;
  static std::string public_key_hex;
  static std::string other_key_hex;
  // Declared before `server`, so it is destroyed after it: the server is gone before the folder it
  // serves is removed.
  TempDir dir;
  std::unique_ptr<FeedServer> server;
};

TempDir* UpdateFeed::shared = nullptr;
std::string UpdateFeed::public_key_hex;
std::string UpdateFeed::other_key_hex;

// Downloads `found` and returns the progress reports.
std::vector<int> download(updater::UpdateClient& client, updater::FoundUpdate& found) {
  // The callback refers to this local list, so the reports have to arrive before download_updates
  // returns.
  std::vector<int> reports;
  client.download_updates(found, [&](int p) { reports.push_back(p); });
  return reports;
}

// Strictly rising also rules out a percentage reported twice. The emptiness check comes first
// because front() and back() are undefined on an empty list.
void expect_rising_from_0_to_100(const std::vector<int>& reports) {
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
}

// The delta path: 0.2.45 to 0.2.46 and 0.2.46 to 0.2.47. The comparison of whole trees at the end
// covers the file added by the first step and the icon that no step changes.
TEST_F(UpdateFeed, ANewerReleaseIsFoundAndTwoDeltasRebuildIt) {
  auto client = client_for("0.2.45");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->target_version, "0.2.47");
  EXPECT_FALSE(found->is_downgrade);
  // The reference cast throws if the client returned another kind of update, so the test fails
  // here instead of reading a plan that is not there.
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_EQ(update.plan.deltas.size(), 2u);

  expect_rising_from_0_to_100(download(*client, update));
  // The staged tree lies inside the install folder, not the data folder, so putting it in place
  // needs no move between file systems.
  EXPECT_EQ(update.staged_dir, dir.path() / "install/.update-new/0.2.47");
  EXPECT_EQ(tree(update.staged_dir), tree(shared->path() / "builds/0.2.47"));
  EXPECT_FALSE(fs::exists(data_dir() / "updates/downloads"));
}

// Downloaded with the data folder on a tmpfs, applied to an install folder
// on disk: the staged tree is already on the install's file system.
TEST_F(UpdateFeed, AnUpdateAppliesWithTheDataFolderOnAnotherFileSystem) {
  TmpfsDir tmpfs;
  // This call is for the install folder it creates; the client itself is replaced below by one
  // whose data folder is on the tmpfs.
  auto client = client_for("0.2.45");
  fs::path install = dir.path() / "install";
  if (tmpfs.path().empty() || same_file_system(tmpfs.path(), install)) {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  updater::FeedFramework framework(
      {url(), public_key_hex, (shared->path() / "ca.crt").string()},
      [&] {
        return updater::InstallLayout{install, install / "corvane", tmpfs.path() / "data"};
      },
      "0.2.45");
  client = framework.create_client(framework.feed_url(), ClientOptions{});
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  download(*client, *found);
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_TRUE(same_file_system(update.staged_dir, install));
  // Called directly, without the manager and without a restart, so what the apply leaves in the
  // folder can be inspected.
  updater::install_staged(update.staged_dir, {install, install / "corvane", tmpfs.path() / "data"});
  EXPECT_EQ(read_file(install / updater::ASIDE_DIR / "corvane"),
            read_file(shared->path() / "builds/0.2.45/corvane"));
  fs::remove_all(install / updater::ASIDE_DIR);  // the next start's work
  // Compared with == inside EXPECT_TRUE, so a failure does not print the contents of both trees,
  // programs of 300000 bytes included.
  EXPECT_TRUE(tree(install) == tree(shared->path() / "builds/0.2.47"));
}

// From 0.2.44 the newest version is three deltas away, one more than in the test from 0.2.45, and
// the plan comes back without deltas. An empty delta list means the full package.
TEST_F(UpdateFeed, ThreeDeltasInARowFallBackToTheFullPackage) {
  auto client = client_for("0.2.44");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_TRUE(update.plan.deltas.empty());
  // Were a delta fetched, its absence would fail the download.
  for (const char* d : {"corvane-0.2.44-to-0.2.45.delta.zst", "corvane-0.2.45-to-0.2.46.delta.zst",
                        "corvane-0.2.46-to-0.2.47.delta.zst"}) {
    fs::remove(feed_file(d));
  }
  expect_rising_from_0_to_100(download(*client, update));
  EXPECT_EQ(tree(update.staged_dir), tree(shared->path() / "builds/0.2.47"));
}

TEST_F(UpdateFeed, AModifiedInstallTakesTheFullPackage) {
  auto client = client_for("0.2.46");
  // A delta is computed against the published files, so an edited file cannot serve as its base.
  // One delta would otherwise be enough from 0.2.46, yet the plan has to hold none.
  write(dir.path() / "install/controller/index.html", "edited by hand");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_TRUE(update.plan.deltas.empty());
  download(*client, update);
  EXPECT_EQ(tree(update.staged_dir), tree(shared->path() / "builds/0.2.47"));
}

// A feed whose newest version equals or lies below the installed one yields a null result, not an
// error and not a downgrade.
TEST_F(UpdateFeed, TheNewestOrANewerInstallIsNotOfferedAnything) {
  EXPECT_EQ(client_for("0.2.47")->check_for_updates(), nullptr);
  EXPECT_EQ(client_for("0.2.48")->check_for_updates(), nullptr);
}

TEST_F(UpdateFeed, TheCheckRefusesAPlainHttpFeed) {
  // Host, port and path are the right ones and just the scheme differs. The expected text tells a
  // refusal of the scheme apart from a mere connection error.
  auto client = client_for(
      "0.2.45", "http://127.0.0.1:" + std::to_string(server->port()) + "/updates/windows");
  std::string error = error_of([&] { client->check_for_updates(); });
  EXPECT_NE(error.find("must be reached over HTTPS"), std::string::npos) << error;
}

TEST_F(UpdateFeed, TheCheckRefusesAnIndexSignedWithAnotherKey) {
  // The empty braces keep the default feed address. The index and its signature are intact; the
  // key the client was given is what does not fit.
  auto client = client_for("0.2.45", {}, other_key_hex);
  std::string error = error_of([&] { client->check_for_updates(); });
  EXPECT_NE(error.find("not signed by this program's publisher"), std::string::npos) << error;
}

TEST_F(UpdateFeed, TheCheckRefusesATamperedIndex) {
  std::string index = read_file(feed_file("index.json"));
  auto at = index.find("\"0.2.47\"");
  ASSERT_NE(at, std::string::npos);
  // The quoted version is 8 characters long and so is its replacement. The index stays valid JSON
  // and only its bytes no longer match the signature, so the signature check must be what refuses
  // it.
  write(feed_file("index.json"), index.replace(at, 8, "\"0.2.99\""));
  auto client = client_for("0.2.45");
  std::string error = error_of([&] { client->check_for_updates(); });
  EXPECT_NE(error.find("not signed by this program's publisher"), std::string::npos) << error;
}

// A feed without a signature, or with an empty one, offers nothing: the
// index is never taken unsigned.
TEST_F(UpdateFeed, TheCheckRefusesAnIndexWithoutASignature) {
  struct Case {
    const char* what;
    bool present;
    const char* error;
  };
  // The two cases fail at different points: a missing file already fails the fetch with a 404,
  // while an empty one is fetched and then fails the signature check.
  for (const Case& c : {Case{"missing", false, "answered HTTP 404"},
                        Case{"empty", true, "not signed by this program's publisher"}}) {
    SCOPED_TRACE(c.what);
    fs::remove(feed_file("index.json.sig"));
    if (c.present) write(feed_file("index.json.sig"), "");
    auto client = client_for("0.2.45");
    std::string error = error_of([&] { client->check_for_updates(); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(UpdateFeed, TheCheckRefusesAServerTheCaDidNotCertify) {
  // Called for the install folder it makes; the check below runs on the client that does not know
  // the test CA.
  auto client = client_for("0.2.45");
  updater::FeedFramework framework(
      {url(), public_key_hex, ""},  // the system's store knows nothing of the test CA
      [this] {
        return updater::InstallLayout{dir.path() / "install", dir.path() / "install/corvane",
                                      data_dir()};
      },
      "0.2.45");
  auto untrusting = framework.create_client(url(), ClientOptions{});
  std::string error = error_of([&] { untrusting->check_for_updates(); });
  EXPECT_NE(error.find("certificate is not trusted"), std::string::npos) << error;
}

TEST_F(UpdateFeed, ADamagedPackageIsRefusedByTheDownloadAndDeleted) {
  // From 0.2.44 the full package is what gets downloaded, so damage to that file is certain to be
  // met.
  auto client = client_for("0.2.44");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  // Flipping bits in one byte in the middle keeps the length, so a comparison of sizes cannot
  // notice it and the digest has to.
  std::string package = read_file(feed_file("corvane-0.2.47.tar.zst"));
  package[package.size() / 2] ^= 0x55;  // same size, other bytes
  write(feed_file("corvane-0.2.47.tar.zst"), package);

  std::string error = error_of([&] { download(*client, *found); });
  EXPECT_NE(error.find("corvane-0.2.47.tar.zst is damaged"), std::string::npos) << error;
  EXPECT_NE(error.find("deleted"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(data_dir() / "updates/downloads"));
  EXPECT_FALSE(fs::exists(data_dir() / "updates/staged"));
  // A refused download leaves no staged folder in the update, and the apply that follows has to
  // refuse for lack of one instead of touching the install.
  EXPECT_TRUE(dynamic_cast<FeedUpdate&>(*found).staged_dir.empty());
  std::string apply_error = error_of([&] { client->apply_updates_and_restart(*found); });
  EXPECT_NE(apply_error.find("not been downloaded"), std::string::npos) << apply_error;
}

// Rewrites the feed's index and signs it again with the release key, as a
// publisher whose release tool went wrong would.
void resign_index(const fs::path& index_file, const fs::path& key_file, const std::string& index) {
  // The key file begins with the secret key as 128 hex digits, the 64 bytes that
  // crypto_sign_detached expects.
  std::string secret = updater::hex_decode(read_file(key_file).substr(0, 128));
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(index.data()), index.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  // The signature covers these exact bytes, so the index must be written just as it was signed.
  // Its layout may differ from the tool's own.
  write(index_file, index);
  write(fs::path(index_file).replace_filename("index.json.sig"), signature);
}

TEST_F(UpdateFeed, ATarThatDoesNotMatchTheIndexIsRefusedAndDeleted) {
  // The signed index gives 0.2.47 a tar digest that its packages do not
  // rebuild: every download is refused, by deltas and by the full package.
  std::string index = read_file(feed_file("index.json"));
  // The digest is searched from the entry of 0.2.47 onwards, so that an earlier release's digest
  // is not hit. If the version is not found, the second search fails too and the assertion below
  // catches both.
  auto release = index.find("\"version\": \"0.2.47\"");
  auto at = index.find("\"tar_sha256\": \"", release);
  ASSERT_NE(at, std::string::npos);
  // The searched text is 15 characters long, so `at + 15` is the first of the 64 hex digits of the
  // SHA-256. Replacing exactly 64 keeps the JSON intact.
  index.replace(at + 15, 64, std::string(64, '0'));
  resign_index(feed_file("index.json"), shared->path() / "release.key", index);

  // 0.2.45 goes through the two deltas and 0.2.44 through the full package, so both ways of
  // rebuilding meet the wrong digest.
  for (const char* installed : {"0.2.45", "0.2.44"}) {
    auto client = client_for(installed);
    auto found = client->check_for_updates();
    ASSERT_NE(found, nullptr) << installed;
    std::string error = error_of([&] { download(*client, *found); });
    EXPECT_NE(error.find("did not rebuild version 0.2.47"), std::string::npos) << error;
    EXPECT_NE(error.find("deleted"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(data_dir() / "updates/downloads")) << installed;
    EXPECT_FALSE(fs::exists(data_dir() / "updates/staged")) << installed;
  }
}

TEST_F(UpdateFeed, TheUpdateManagerReportsWhatTheFeedFrameworkFinds) {
  client_for("0.2.45");  // the install
  auto manager_for = [&](const std::string& feed) {
    auto framework = std::make_shared<updater::FeedFramework>(
        updater::FeedSettings{feed, public_key_hex, (shared->path() / "ca.crt").string()},
        [this] {
          return updater::InstallLayout{dir.path() / "install", dir.path() / "install/corvane",
                                        data_dir()};
        },
        "0.2.45");
    return std::make_unique<updater::UpdateManager>(framework, updater::start_timer_thread());
  };
  // Declared before the managers, whose callbacks hold references to them, so the lists outlive
  // the managers.
  std::vector<std::string> available, errors;

  auto manager = manager_for(url());
  // The callbacks are registered before the check, since the check itself is what calls them.
  manager->on_update_available(
      [&](const updater::UpdateInfo& info) { available.push_back(info.version); });
  manager->on_error([&](const std::string& e) { errors.push_back(e); });
  auto info = manager->check_for_update();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "0.2.47");
  EXPECT_EQ(available, std::vector<std::string>{"0.2.47"});
  EXPECT_TRUE(errors.empty());

  // Starts after the first manager's successful check, so the text it holds belongs to the plain
  // HTTP one.
  LogCapture log("receiver.updater");
  auto plain =
      manager_for("http://127.0.0.1:" + std::to_string(server->port()) + "/updates/windows");
  plain->on_error([&](const std::string& e) { errors.push_back(e); });
  EXPECT_FALSE(plain->check_for_update().has_value());
  ASSERT_EQ(errors.size(), 1u);
  // rfind from position 0 can match just at the start, so 0 means the message begins with this
  // text.
  EXPECT_EQ(errors[0].rfind("Update check failed: The update feed must be reached over HTTPS", 0),
            0u)
      << errors[0];
  EXPECT_NE(log.text().find("Update check failed: The update feed must be reached over HTTPS"),
            std::string::npos)
      << log.text();
}

// A check through the update manager, as the window runs it.
struct FailedCheck {
  // Selects the branch in the test body that sets up the fault, and also becomes part of the
  // test's name.
  const char* name;
  const char* reason;
};

class UpdateFeedOutcome : public UpdateFeed, public ::testing::WithParamInterface<FailedCheck> {};

// Starts from settings that work and spoils one thing per case, so the reported reason can be
// traced to that fault alone. The outcome must carry a failed status, the reason and no update
// info.
TEST_P(UpdateFeedOutcome, TheWindowIsToldWhyTheCheckFailed) {
  client_for("0.2.45");  // the install
  const std::string name = GetParam().name;
  std::string feed = url();
  std::string key = public_key_hex;
  std::string ca = (shared->path() / "ca.crt").string();
  updater::FetchSettings fetch;
  fetch.deadline_s = 2;  // the trickle would pass the old stall guard for ever
  std::unique_ptr<PipedServer> piped;
  if (name == "down") {
    // A port that was just free and that nobody listens on, so the connection itself fails.
    feed = "https://127.0.0.1:" + std::to_string(free_port()) + "/updates/windows";
  } else if (name == "500" || name == "slow") {
    piped =
        std::make_unique<PipedServer>(shared->path() / "server.crt", shared->path() / "server.key");
    feed = "https://127.0.0.1:" + std::to_string(piped->port()) + "/updates/windows";
    if (name == "500") {
      piped->send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    } else {
      piped->trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    }
  } else if (name == "untrusted certificate") {
    ca.clear();
  } else if (name == "tampered index") {
    std::string index = read_file(feed_file("index.json"));
    write(feed_file("index.json"), index.replace(index.find("\"0.2.47\""), 8, "\"0.2.99\""));
  } else if (name == "other key") {
    key = other_key_hex;
  } else if (name == "no feed") {
    feed.clear();
  }
  auto framework = std::make_shared<updater::FeedFramework>(
      updater::FeedSettings{feed, key, ca, fetch},
      [this] {
        return updater::InstallLayout{dir.path() / "install", dir.path() / "install/corvane",
                                      data_dir()};
      },
      "0.2.45");
  updater::UpdateManager manager(framework, updater::start_timer_thread());
  auto started = std::chrono::steady_clock::now();
  updater::CheckOutcome outcome = manager.check();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(outcome.status, updater::CheckStatus::failed);
  EXPECT_EQ(outcome.reason, GetParam().reason);
  EXPECT_FALSE(outcome.info);
  // The lower bound shows that the 2 s deadline ended the check and not some earlier error that
  // maps to the same reason.
  if (name == "slow") EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
}

INSTANTIATE_TEST_SUITE_P(Failures, UpdateFeedOutcome,
                         ::testing::Values(FailedCheck{"down", updater::REASON_UNREACHABLE},
                                           FailedCheck{"500", updater::REASON_UNREACHABLE},
                                           FailedCheck{"slow", updater::REASON_UNREACHABLE},
                                           FailedCheck{"untrusted certificate",
                                                       updater::REASON_CERTIFICATE},
                                           FailedCheck{"tampered index", updater::REASON_UNSIGNED},
                                           FailedCheck{"other key", updater::REASON_UNSIGNED},
                                           FailedCheck{"no feed", updater::REASON_NO_FEED}),
                         [](const ::testing::TestParamInfo<FailedCheck>& info) {
                           // GoogleTest accepts just letters, digits and underscores here, so
                           // `untrusted certificate` becomes `untrusted_certificate`. Names must
                           // still differ after the replacement. The cast is needed because
                           // isalnum is undefined for negative values.
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST_F(UpdateFeed, ADownloadBelowTheMinimumRateIsGivenUp) {
  PipedServer piped(shared->path() / "server.crt", shared->path() / "server.key");
  piped.trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
  // The trickle brings about 4 bytes a second, far below the 1024 asked for, so the download has
  // to end soon after the grace period of 1 s although data keeps arriving.
  updater::HttpsFetcher fetcher({.ca_file = (shared->path() / "ca.crt").string(),
                                 .min_rate_bytes_per_s = 1024,
                                 .rate_grace_s = 1});
  auto started = std::chrono::steady_clock::now();
  try {
    fetcher.fetch_to_file("https://127.0.0.1:" + std::to_string(piped.port()) + "/p.tar.zst",
                          dir.path() / "p.part", 100000, {});
    ADD_FAILURE() << "the download came back";
  } catch (const updater::FetchError& e) {
    EXPECT_STREQ(e.reason(), updater::REASON_TOO_SLOW) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(UpdateFeed, ACancelledDownloadEndsSoonAndTheNextOneRuns) {
  PipedServer piped(shared->path() / "server.crt", shared->path() / "server.key");
  piped.trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
  updater::HttpsFetcher fetcher({.ca_file = (shared->path() / "ca.crt").string()});
  // fetch_to_file blocks this thread, so the cancel has to come from another one. The delay lets
  // the transfer get under way first.
  std::thread canceller([&] {
    std::this_thread::sleep_for(500ms);
    fetcher.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  try {
    fetcher.fetch_to_file("https://127.0.0.1:" + std::to_string(piped.port()) + "/p.tar.zst",
                          dir.path() / "p.part", 100000, {});
    // Records the failure without leaving the test, so the join below is still reached; destroying
    // a thread that was not joined would end the whole program.
    ADD_FAILURE() << "the download came back";
  } catch (const updater::FetchError& e) {
    EXPECT_STREQ(e.reason(), updater::REASON_CANCELLED) << e.what();
  }
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The same fetcher is used again, this time against the feed server, to show that a cancel does
  // not outlast clear_cancel().
  fetcher.clear_cancel();
  EXPECT_EQ(fetcher.fetch(url() + "/index.json", 1 << 20), read_file(feed_file("index.json")));
}

// The manager's outcome for the feed as it is now.
updater::CheckOutcome check_feed(const std::string& url, const std::string& key, const fs::path& ca,
                                 const fs::path& install, const fs::path& data) {
  // Framework and manager are new on each call, so an earlier check's result cannot leak into the
  // next. The layout callback copies its paths.
  auto framework = std::make_shared<updater::FeedFramework>(
      updater::FeedSettings{url, key, ca.string()},
      [=] {
        return updater::InstallLayout{install, install / "corvane", data};
      },
      "0.2.45");
  updater::UpdateManager manager(framework, updater::start_timer_thread());
  return manager.check();
}

TEST_F(UpdateFeed, AnOldOrUndatedIndexIsReportedWithTheOutcome) {
  client_for("0.2.45");
  // Reads the feed again on each call, so it sees the index as it was last signed.
  auto check = [&] {
    return check_feed(url(), public_key_hex, shared->path() / "ca.crt", dir.path() / "install",
                      data_dir());
  };
  EXPECT_EQ(check().stale_warning, "");  // just built

  Json index = Json::parse(read_file(feed_file("index.json")));
  ASSERT_TRUE(index.contains("published"));
  // `published` counts seconds: 31 * 86400 = 2678400 moves it back 31 days. The index is signed
  // again, or the check would stop at the signature before it looked at the date.
  index["published"] = index["published"].get<std::uint64_t>() - 31 * 86400;
  resign_index(feed_file("index.json"), shared->path() / "release.key", index.dump(2));
  updater::CheckOutcome old = check();
  // Age is a warning only: the update is still offered.
  EXPECT_EQ(old.status, updater::CheckStatus::available);
  EXPECT_EQ(old.stale_warning, "The update information is 31 days old; updates may be held back");

  index.erase("published");
  resign_index(feed_file("index.json"), shared->path() / "release.key", index.dump(2));
  EXPECT_EQ(check().stale_warning,
            "The update information carries no date; updates may be held back");
}

// The release tool run with `args`: its exit status and what it printed.
std::pair<int, std::string> release_tool(const std::string& args) {
  // Unlike run(), this expects failures: error output is merged into the text, and the exit status
  // is returned instead of being checked.
  std::string out;
  FILE* pipe = popen((std::string(CORVANE_RELEASE_TOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, out};
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  int status = pclose(pipe);
  // pclose gives a wait status, from which the exit code has to be extracted. A tool killed by a
  // signal yields -1, so a crash is not mistaken for the refusal's exit code 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct ToolRefusal {
  // `$B` stands for the shared builds and `$D` for the test's own folder; both paths are known
  // only when the test runs.
  const char* options;
  const char* message;
};

class ReleaseToolRefusal : public UpdateFeed, public ::testing::WithParamInterface<ToolRefusal> {};

TEST_P(ReleaseToolRefusal, SaysWhyAndLeavesNoOutput) {
  const fs::path builds = shared->path() / "builds";
  make_build(dir.path() / "debug", "0.2.48");
  // Overwrites the program with text naming debug sections, which is enough for the tool to refuse
  // the build.
  write(dir.path() / "debug/corvane", "ELF ... .debug_info ... .debug_line");
  make_build(dir.path() / "same", "0.2.47");
  std::string args = std::string(GetParam().options);
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"$B", builds.string()}, {"$D", dir.path().string()}}) {
    // Replaced here because the command goes through a shell, which would expand `$B` itself. The
    // search starts over after each replacement, so the inserted path must not contain the token,
    // or the loop would not end.
    for (auto at = args.find(from); at != std::string::npos; at = args.find(from)) {
      args.replace(at, from.size(), to);
    }
  }
  fs::path out = dir.path() / "out";
  auto [status, text] = release_tool("feed --key " + (shared->path() / "release.key").string() +
                                     " --out " + out.string() + " " + args);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  // The folder did not exist before the run, so a refusal must not leave even an empty one behind.
  EXPECT_FALSE(fs::exists(out)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseToolRefusal,
    ::testing::Values(ToolRefusal{"--deltas-back x 0.2.46=$B/0.2.46 0.2.47=$B/0.2.47",
                                  "--deltas-back takes a whole number from 0 to 100, not \"x\""},
                      ToolRefusal{"--level 99 0.2.46=$B/0.2.46 0.2.47=$B/0.2.47",
                                  "--level takes a whole number from 1 to 22, not \"99\""},
                      ToolRefusal{"--level 3 0.2.46=$B/0.2.46 0.2.47=$B/0.2.47 0.2.48=$D/same",
                                  "version 0.2.48 holds exactly the files of version 0.2.47"},
                      ToolRefusal{"--level 3 0.2.47=$B/0.2.47 0.2.48=$D/debug",
                                  "carries debug information"}));

TEST_F(UpdateFeed, AFailedFeedBuildCanBeRunAgainIntoTheSameFolder) {
  const fs::path builds = shared->path() / "builds";
  make_build(dir.path() / "same", "0.2.47");
  fs::path out = dir.path() / "out";
  fs::create_directories(out);  // the user's own empty folder stays
  std::string key = " --key " + (shared->path() / "release.key").string();
  auto [failed, why] = release_tool("feed --level 3" + key + " --out " + out.string() +
                                    " 0.2.46=" + (builds / "0.2.46").string() +
                                    " 0.2.47=" + (builds / "0.2.47").string() +
                                    " 0.2.48=" + (dir.path() / "same").string());
  // The tool refuses because 0.2.48 holds the same files as 0.2.47. The second run leaves that
  // build out and must find nothing in its way.
  ASSERT_EQ(failed, 1) << why;
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(out));
  auto [status, text] = release_tool("feed --level 3" + key + " --out " + out.string() +
                                     " 0.2.46=" + (builds / "0.2.46").string() +
                                     " 0.2.47=" + (builds / "0.2.47").string());
  EXPECT_EQ(status, 0) << text;
  EXPECT_TRUE(fs::exists(out / "index.json.sig"));
}

TEST_F(UpdateFeed, AFetchStopsAtItsSizeLimit) {
  // The limit is the second argument of fetch: 1 << 20 bytes leaves room for the index, while 100
  // bytes is less than it holds and must end in an error instead of a shortened text.
  updater::HttpsFetcher fetcher({(shared->path() / "ca.crt").string()});
  std::string index = fetcher.fetch(url() + "/index.json", 1 << 20);
  EXPECT_EQ(index, read_file(feed_file("index.json")));
  std::string error = error_of([&] { fetcher.fetch(url() + "/index.json", 100); });
  EXPECT_NE(error.find("more data than expected"), std::string::npos) << error;
}

TEST(HttpsFetcher, GivesUpOnAServerThatNeverAnswers) {
  // A listening socket that nobody accepts on: the TLS handshake never
  // starts.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero in `addr`, so the system picks a free one; getsockname then reads it
  // back for the address below.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes TCP connections for a listening socket by itself, up to the backlog. The
  // client therefore connects and then waits for an answer that does not come, which its timeouts
  // have to end.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  updater::HttpsFetcher fetcher({.connect_timeout_s = 1, .stall_time_s = 1});
  auto started = std::chrono::steady_clock::now();
  try {
    fetcher.fetch("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/index.json", 100);
    ADD_FAILURE() << "the fetch came back";
  } catch (const updater::FetchError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not download"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  close(fd);
}

}  // namespace
}  // namespace corvane::testing
