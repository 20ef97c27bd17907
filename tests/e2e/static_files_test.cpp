// The controller web app served at "/": content types, HEAD, traversal
// attempts, symlinks and the packaged layout beside the executable.
#include <filesystem>
#include <fstream>

#include "tests/support/e2e.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

std::string source_index() {
  return read_file(fs::path(CORVANE_SOURCE_ROOT) / "controller" / "index.html");
}

class StaticFiles : public ReceiverTest {
 protected:
  std::string raw_get(const std::string& method, const std::string& target) {
    return client.raw_exchange(method + " " + target + " HTTP/1.1\r\nHost: " + host_header() +
                               "\r\nConnection: close\r\n\r\n");
  }
};

TEST_F(StaticFiles, ServeTheControllerIndex) {
  for (const char* path : {"/", "/index.html"}) {
    auto reply = client.get(path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.header("content-type").rfind("text/html", 0), 0u) << path;
    EXPECT_EQ(reply.body, source_index()) << path;
  }
  EXPECT_EQ(client.get("/api/status").json()["name"], "Corvane");
  auto missing = client.get("/no-such-file.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), (Json{{"detail", "Not Found"}}));
}

TEST_F(StaticFiles, HeadHasTheHeadersButNoBody) {
  std::string reply = raw_get("HEAD", "/");
  EXPECT_EQ(raw_status(reply), 200) << reply;
  EXPECT_NE(reply.find("Content-Length: " + std::to_string(source_index().size()) + "\r\n"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("Content-Type: text/html"), std::string::npos) << reply;
  EXPECT_EQ(raw_body(reply), "");
}

struct TraversalCase {
  const char* target;
  int status;
};
void PrintTo(const TraversalCase& c, std::ostream* os) { *os << c.target; }

class Traversal : public StaticFiles, public ::testing::WithParamInterface<TraversalCase> {};

TEST_P(Traversal, NeverLeavesTheControllerFolder) {
  std::string reply = raw_get("GET", GetParam().target);
  EXPECT_EQ(raw_status(reply), GetParam().status) << reply;
  EXPECT_EQ(reply.find("root:"), std::string::npos) << reply;
}

// A raw backslash is not allowed in a request target at all: 400.
INSTANTIATE_TEST_SUITE_P(Paths, Traversal,
                         ::testing::Values(TraversalCase{"/../../etc/passwd", 404},
                                           TraversalCase{"/%2e%2e/%2e%2e/etc/passwd", 404},
                                           TraversalCase{"/..%2f..%2fetc%2fpasswd", 404},
                                           TraversalCase{"/%2fetc%2fpasswd", 404},
                                           TraversalCase{"//etc/passwd", 404},
                                           TraversalCase{"/%5c..%5c..%5cetc%5cpasswd", 404},
                                           TraversalCase{"/..\\..\\etc\\passwd", 400}));

// A packaged run: the binary copied into a folder of its own serves the
// `controller` folder beside it (or nothing when there is none).
class PackagedRun : public ::testing::Test {
 protected:
  PackagedRun() { fs::copy_file(corvane::testing::built_receiver(), _install.path() / "corvane"); }
  fs::path controller() const { return _install.path() / "controller"; }
  ProcessOptions options() const { return {.binary = (_install.path() / "corvane").string()}; }

  TempDir _install;
};

TEST_F(PackagedRun, ServesTheControllerFolderBesideTheBinary) {
  fs::create_directory(controller());
  std::ofstream(controller() / "index.html") << "<p>packaged</p>";
  ReceiverProcess receiver(options());
  HttpClient client(receiver.port());
  auto reply = client.get("/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<p>packaged</p>");
}

TEST_F(PackagedRun, WithoutAControllerFolderOnlyTheApiAnswers) {
  ReceiverProcess receiver(options());
  HttpClient client(receiver.port());
  EXPECT_EQ(client.get("/").status, 404);
  EXPECT_EQ(client.get("/index.html").status, 404);
  EXPECT_EQ(client.get("/api/status").status, 200);
}

TEST_F(PackagedRun, AFolderRedirectsToItsSlashFormOnThisHost) {
  fs::create_directories(controller() / "icons");
  std::ofstream(controller() / "icons" / "index.html") << "icons";
  ReceiverProcess receiver(options());
  HttpClient client(receiver.port());
  for (const char* path : {"/icons", "//icons"}) {
    auto reply = client.get(path);
    EXPECT_EQ(reply.status, 307) << path;
    EXPECT_EQ(reply.header("location"), "/icons/") << path;
  }
  EXPECT_EQ(client.get("/icons/").body, "icons");
}

TEST_F(PackagedRun, SymlinksLeadingOutAreNotFollowed) {
  TempDir outside;
  std::ofstream(outside.path() / "secret.txt") << "outside secret";
  fs::create_directory(controller());
  std::ofstream(controller() / "index.html") << "inside";
  fs::create_symlink(outside.path() / "secret.txt", controller() / "leak.txt");
  fs::create_directory_symlink(outside.path(), controller() / "out");
  ReceiverProcess receiver(options());
  HttpClient client(receiver.port());
  for (const char* path : {"/leak.txt", "/out/secret.txt", "/out/"}) {
    auto reply = client.get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body.find("outside secret"), std::string::npos) << path;
  }
  EXPECT_EQ(client.get("/").body, "inside");
}

}  // namespace
}  // namespace corvane::testing
