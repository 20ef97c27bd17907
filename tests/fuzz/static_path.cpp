// Static path resolution: whatever the decoded request path, only files
// inside the served folder are ever found, symbolic links included.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "receiver/server/http/request.hpp"
#include "receiver/server/http/static_files.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

struct Fixture {
  fs::path root;
  http::StaticFiles files;
};

// root/ with an index, a sub-folder and a link that leads out; beside it a
// folder whose name begins like the root's, with a secret.
Fixture make_fixture() {
  fs::path base = fuzz::fresh_dir("static");
  fs::path root = base / "www";
  fs::create_directories(root / "sub");
  fs::create_directories(base / "www-secret");
  fuzz::write_file(root / "index.html", "<p>index</p>");
  fuzz::write_file(root / "sub" / "a.txt", "a");
  fuzz::write_file(root / "sub" / "index.html", "<p>sub</p>");
  fuzz::write_file(base / "secret.txt", "secret");
  fuzz::write_file(base / "www-secret" / "key.txt", "key");
  fs::create_symlink(base / "secret.txt", root / "out.txt");
  fs::create_directory_symlink(base / "www-secret", root / "outdir");
  fs::create_directory_symlink(root / "sub", root / "insub");
  return Fixture{fs::canonical(root), http::StaticFiles(root, /*html=*/true)};
}

bool inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto c = p.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == p.end() || *r != *c) return false;
  }
  return true;
}

// %XX decoded, as the HTTP session decodes the path of the request target.
std::string percent_decoded(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

// Input: the path of a request target (an origin-form target always starts
// with "/").
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture = make_fixture();
  const std::string raw = "/" + std::string(fuzz::as_text(data, size));
  const std::string path = percent_decoded(raw);

  if (auto found = fixture.files.resolve(path)) {
    FUZZ_CHECK(found->is_absolute(), "a resolved file has an absolute path");
    FUZZ_CHECK(inside(fixture.root, fs::canonical(*found)), "only files inside the root");
    if (fs::is_regular_file(*found)) {
      std::string content = fuzz::read_file(*found);
      FUZZ_CHECK(content != "secret" && content != "key", "never the files outside");
    }
  }

  http::Request request;
  request.method = (size % 2) ? "GET" : "HEAD";
  request.path = path;
  request.raw_path = raw;
  http::Response response = fixture.files.serve(request);
  FUZZ_CHECK(response.status == 200 || response.status == 404 || response.status == 307 ||
                 response.status == 301 || response.status == 405,
             "answered with a file, a redirect or 404, never a failure: " +
                 std::to_string(response.status));
  FUZZ_CHECK(response.body != "secret" && response.body != "key", "never the files outside");
  for (const auto& [name, value] : response.headers) {
    if (name != "Location") continue;
    // "//host/" or "/\\host/" would send the browser to another host.
    FUZZ_CHECK(value.size() >= 1 && value[0] == '/' &&
                   (value.size() == 1 || (value[1] != '/' && value[1] != '\\')),
               "a redirect stays on this host: " + value);
  }
  return 0;
}
