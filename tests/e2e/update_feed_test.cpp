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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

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

const char* const VERSIONS[] = {"0.2.44", "0.2.45", "0.2.46", "0.2.47"};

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

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The files of a folder and their contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = read_file(e.path());
  }
  return files;
}

// One build's install folder: a program of some size that changes a little
// from version to version, and the controller folder.
void make_build(const fs::path& dir, const std::string& version) {
  std::mt19937 random(7);
  std::string program(300000, '\0');
  for (char& c : program) c = static_cast<char>(random());
  program.replace(1000, version.size(), version);
  write(dir / "corvane", program);
  fs::permissions(dir / "corvane", fs::perms::owner_exec, fs::perm_options::add);
  write(dir / "controller/index.html", "<title>Corvane " + version + "</title>");
  write(dir / "controller/icons/icon.png", "icon");
  if (version >= "0.2.46") write(dir / "controller/new.js", "// since 0.2.46");
}

using FeedServer = HttpsFileServer;

class UpdateFeed : public ::testing::Test {
 protected:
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
    public_key_hex = public_key_hex.substr(0, 64);
    other_key_hex = run(tool + " keygen " + (root / "other.key").string()).substr(0, 64);
    std::string builds;
    for (const char* v : VERSIONS) {
      make_build(root / "builds" / v, v);
      builds += std::string(" ") + v + "=" + (root / "builds" / v).string();
    }
    run(tool + " feed --level 3 --key " + (root / "release.key").string() + " --out " +
        (root / "feed/updates/windows").string() + builds);
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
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
    fs::path install = dir.path() / "install";
    fs::remove_all(install);
    if (fs::exists(shared->path() / "builds" / version)) {
      fs::copy(shared->path() / "builds" / version, install, fs::copy_options::recursive);
    } else {
      make_build(install, version);
    }
    updater::FeedFramework framework(
        {feed_url.empty() ? url() : feed_url, key_hex, (shared->path() / "ca.crt").string()},
        [this, install] {
          return updater::InstallLayout{install, install / "corvane", data_dir()};
        },
        version);
    return framework.create_client(framework.feed_url(), ClientOptions{});
  }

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
  TempDir dir;
  std::unique_ptr<FeedServer> server;
};

TempDir* UpdateFeed::shared = nullptr;
std::string UpdateFeed::public_key_hex;
std::string UpdateFeed::other_key_hex;

// Downloads `found` and returns the progress reports.
std::vector<int> download(updater::UpdateClient& client, updater::FoundUpdate& found) {
  std::vector<int> reports;
  client.download_updates(found, [&](int p) { reports.push_back(p); });
  return reports;
}

void expect_rising_from_0_to_100(const std::vector<int>& reports) {
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
}

TEST_F(UpdateFeed, ANewerReleaseIsFoundAndTwoDeltasRebuildIt) {
  auto client = client_for("0.2.45");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->target_version, "0.2.47");
  EXPECT_FALSE(found->is_downgrade);
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_EQ(update.plan.deltas.size(), 2u);

  expect_rising_from_0_to_100(download(*client, update));
  EXPECT_EQ(update.staged_dir, data_dir() / "updates/staged/0.2.47");
  EXPECT_EQ(tree(update.staged_dir), tree(shared->path() / "builds/0.2.47"));
  EXPECT_FALSE(fs::exists(data_dir() / "updates/downloads"));
}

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
  write(dir.path() / "install/controller/index.html", "edited by hand");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  auto& update = dynamic_cast<FeedUpdate&>(*found);
  EXPECT_TRUE(update.plan.deltas.empty());
  download(*client, update);
  EXPECT_EQ(tree(update.staged_dir), tree(shared->path() / "builds/0.2.47"));
}

TEST_F(UpdateFeed, TheNewestOrANewerInstallIsNotOfferedAnything) {
  EXPECT_EQ(client_for("0.2.47")->check_for_updates(), nullptr);
  EXPECT_EQ(client_for("0.2.48")->check_for_updates(), nullptr);
}

TEST_F(UpdateFeed, TheCheckRefusesAPlainHttpFeed) {
  auto client = client_for(
      "0.2.45", "http://127.0.0.1:" + std::to_string(server->port()) + "/updates/windows");
  std::string error = error_of([&] { client->check_for_updates(); });
  EXPECT_NE(error.find("must be reached over HTTPS"), std::string::npos) << error;
}

TEST_F(UpdateFeed, TheCheckRefusesAnIndexSignedWithAnotherKey) {
  auto client = client_for("0.2.45", {}, other_key_hex);
  std::string error = error_of([&] { client->check_for_updates(); });
  EXPECT_NE(error.find("not signed by this program's publisher"), std::string::npos) << error;
}

TEST_F(UpdateFeed, TheCheckRefusesATamperedIndex) {
  std::string index = read_file(feed_file("index.json"));
  auto at = index.find("\"0.2.47\"");
  ASSERT_NE(at, std::string::npos);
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
  EXPECT_NE(error.find("Could not download"), std::string::npos) << error;
}

TEST_F(UpdateFeed, ADamagedPackageIsRefusedByTheDownloadAndDeleted) {
  auto client = client_for("0.2.44");
  auto found = client->check_for_updates();
  ASSERT_NE(found, nullptr);
  std::string package = read_file(feed_file("corvane-0.2.47.tar.zst"));
  package[package.size() / 2] ^= 0x55;  // same size, other bytes
  write(feed_file("corvane-0.2.47.tar.zst"), package);

  std::string error = error_of([&] { download(*client, *found); });
  EXPECT_NE(error.find("corvane-0.2.47.tar.zst is damaged"), std::string::npos) << error;
  EXPECT_NE(error.find("deleted"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(data_dir() / "updates/downloads"));
  EXPECT_FALSE(fs::exists(data_dir() / "updates/staged"));
  EXPECT_TRUE(dynamic_cast<FeedUpdate&>(*found).staged_dir.empty());
  std::string apply_error = error_of([&] { client->apply_updates_and_restart(*found); });
  EXPECT_NE(apply_error.find("not been downloaded"), std::string::npos) << apply_error;
}

// Rewrites the feed's index and signs it again with the release key, as a
// publisher whose release tool went wrong would.
void resign_index(const fs::path& index_file, const fs::path& key_file, const std::string& index) {
  std::string secret = updater::hex_decode(read_file(key_file).substr(0, 128));
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(index.data()), index.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  write(index_file, index);
  write(fs::path(index_file).replace_filename("index.json.sig"), signature);
}

TEST_F(UpdateFeed, ATarThatDoesNotMatchTheIndexIsRefusedAndDeleted) {
  // The signed index gives 0.2.47 a tar digest that its packages do not
  // rebuild: every download is refused, by deltas and by the full package.
  std::string index = read_file(feed_file("index.json"));
  auto release = index.find("\"version\": \"0.2.47\"");
  auto at = index.find("\"tar_sha256\": \"", release);
  ASSERT_NE(at, std::string::npos);
  index.replace(at + 15, 64, std::string(64, '0'));
  resign_index(feed_file("index.json"), shared->path() / "release.key", index);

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
    return std::make_unique<updater::UpdateManager>(framework, updater::daemon_timers());
  };
  std::vector<std::string> available, errors;

  auto manager = manager_for(url());
  manager->on_update_available(
      [&](const updater::UpdateInfo& info) { available.push_back(info.version); });
  manager->on_error([&](const std::string& e) { errors.push_back(e); });
  auto info = manager->check_for_update();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "0.2.47");
  EXPECT_EQ(available, std::vector<std::string>{"0.2.47"});
  EXPECT_TRUE(errors.empty());

  LogCapture log("receiver.updater");
  auto plain =
      manager_for("http://127.0.0.1:" + std::to_string(server->port()) + "/updates/windows");
  plain->on_error([&](const std::string& e) { errors.push_back(e); });
  EXPECT_FALSE(plain->check_for_update().has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Update check failed: The update feed must be reached over HTTPS", 0),
            0u)
      << errors[0];
  EXPECT_NE(log.text().find("Update check failed: The update feed must be reached over HTTPS"),
            std::string::npos)
      << log.text();
}

TEST_F(UpdateFeed, AFetchStopsAtItsSizeLimit) {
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
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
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
