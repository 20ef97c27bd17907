// File upload over real HTTP into a temporary home folder: the Bearer check
// before the body, the size limit to the byte, names and numbering,
// destinations, and a client that goes away mid-file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/e2e.hpp"

namespace fs = std::filesystem;

namespace corvane::testing {
namespace {

// Counts the file's bytes alone. At this size the request's Content-Length is already larger,
// because the multipart head and tail come on top, and the upload must still be accepted.
constexpr std::uint64_t LIMIT = 104857600;
// Goes into the Content-Type header exactly as written; the delimiter lines in the body put two
// more dashes before it.
constexpr const char* BOUNDARY = "----CorvaneTestBoundary";

// The file's bytes are generated, never kept whole: byte i is i mod 251.
class Pattern {
 public:
  // Also the step for sending and comparing. It is no multiple of 251 (1048576 mod 251 is 149), so
  // neighbouring blocks start at different pattern bytes and a lost or repeated block shows up as
  // a mismatch.
  static constexpr std::size_t BLOCK = 1 << 20;
  // A view may start at any of the positions 0 to 250 and still run for BLOCK bytes, hence the 251
  // spare ones.
  Pattern() : _bytes(BLOCK + 251) {
    for (std::size_t i = 0; i < _bytes.size(); ++i) _bytes[i] = static_cast<char>(i % 251);
  }
  // Up to BLOCK bytes of the pattern from `offset` on.
  std::string_view at(std::uint64_t offset, std::size_t length) const {
    // Offset 1048576 starts at position 149 of the buffer. A longer length is cut to BLOCK without
    // notice, so callers must step by BLOCK or less. The view points into _bytes and is valid only
    // while this object lives.
    return std::string_view(_bytes.data() + offset % 251, std::min(length, BLOCK));
  }

 private:
  std::vector<char> _bytes;
};

const Pattern& pattern() {
  static const Pattern instance;
  return instance;
}

bool file_holds_pattern(const fs::path& path, std::uint64_t size) {
  // This alone decides for an empty file, since the loop then never runs. A missing file makes
  // file_size throw, which also fails the test.
  if (fs::file_size(path) != size) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(Pattern::BLOCK);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    // The last round may be shorter: a 5-byte file is compared in one round of 5, a file of LIMIT
    // bytes in exactly 100 full ones.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    in.read(chunk.data(), static_cast<std::streamsize>(n));
    if (std::string_view(chunk.data(), n) != pattern().at(at, n)) return false;
  }
  return true;
}

// The name is inserted without escaping, so backslashes reach the receiver as they are, while a
// quote would end the value early. The text ends with the blank line that closes the part's
// headers; the file's bytes must follow at once.
std::string form_head(const std::string& filename) {
  return std::string("--") + BOUNDARY +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// The leading line break belongs to the delimiter and not to the file, so it must not count
// towards the stored size. The two closing dashes mark the end of the whole form.
std::string form_tail() { return std::string("\r\n--") + BOUNDARY + "--\r\n"; }

// One raw keep-alive connection that streams a request body.
class Connection {
 public:
  explicit Connection(int port) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // ASSERT macros cannot be used in a constructor, so the failure is only recorded and the
      // test runs on; replies then come back with status 0.
      ADD_FAILURE() << "cannot connect";
    }
  }
  ~Connection() { ::close(_fd); }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing
      // after the receiver has closed the connection would raise SIGPIPE and end the whole test
      // process.
      ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the reply tells what happened
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send_pattern(std::uint64_t size) {
    for (std::uint64_t at = 0; at < size; at += Pattern::BLOCK) {
      send(pattern().at(
          at, static_cast<std::size_t>(std::min<std::uint64_t>(Pattern::BLOCK, size - at))));
    }
  }
  // Closes one direction only: the receiver sees the end of the stream, but its reply can still be
  // read.
  void close_sending() { ::shutdown(_fd, SHUT_WR); }

  // One reply (header and Content-Length body); status 0 when none came.
  HttpReply read_reply(int timeout_ms = 15000) {
    // The timeout applies to each wait for more data, not to the reply as a whole.
    HttpReply reply;
    std::size_t header_end;
    while ((header_end = _in.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_more(timeout_ms)) return reply;
    }
    std::string head = _in.substr(0, header_end);
    std::size_t length = 0;
    // Starts at the line break after the status line, which is thereby skipped. The last header
    // has no line break behind it, so `end` is npos, substr takes the rest and the loop stops.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      std::size_t end = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, end == std::string::npos ? end : end - at - 2);
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      // Header names are case-insensitive, so they are stored in lower case and must be looked up
      // that way. The cast to unsigned char is needed because tolower is undefined for negative
      // values.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Relies on exactly one space after the colon: in "Content-Length: 12" the colon is at 14
      // and the value starts at 16.
      reply.headers[name] = line.substr(colon + 2);
      if (name == "content-length") length = std::stoul(reply.headers[name]);
      at = end;
    }
    // The 4 is the blank line's "\r\n\r\n". Without a Content-Length header the body counts as
    // empty.
    while (_in.size() < header_end + 4 + length) {
      if (!receive_more(timeout_ms)) return reply;
    }
    // Set only once the body is complete, so a reply cut off halfway keeps status 0 even though
    // its headers are filled in.
    reply.status = raw_status(head);
    reply.body = _in.substr(header_end + 4, length);
    // Removes just this reply; bytes already received beyond it stay for the next call on the same
    // connection.
    _in.erase(0, header_end + 4 + length);
    return reply;
  }

 private:
  bool receive_more(int timeout_ms) {
    pollfd p{_fd, POLLIN, 0};
    // A timeout, an error and, below, a connection closed by the receiver all give false; the
    // caller does not tell them apart.
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    _in.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int _fd = -1;
  // Bytes received but not yet handed out as a reply; kept between calls.
  std::string _in;
};

ProcessOptions with_home(const fs::path& home) {
  ProcessOptions options;
  // The receiver's Downloads, Desktop and Documents folders are looked for below this path, which
  // keeps the tests out of the real home folder.
  options.env["HOME"] = home.string();
  return options;
}

// Each test gets a new fixture, and with it an empty home, its own receiver process and a newly
// paired token. Stored names therefore never collide between tests.
class Upload : public ::testing::Test {
 protected:
  fs::path downloads() const { return home.path() / "Downloads" / "Corvane"; }

  // `length` is the size of the whole multipart body, not of the file. An empty token_value stands
  // for the paired token.
  std::string request_head(std::uint64_t length, const std::string& query = "",
                           const std::string& token_value = "") {
    return "POST /api/upload" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           (token_value.empty() ? token : token_value) +
           "\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }

  // Uploads `size` generated bytes as `filename` on `connection`.
  HttpReply upload(Connection& connection, const std::string& filename, std::uint64_t size,
                   const std::string& query = "") {
    std::string head = form_head(filename);
    std::string tail = form_tail();
    // The announced length must match what follows to the byte. On a kept connection, too few
    // bytes would leave the receiver waiting and too many would run into the next request.
    connection.send(request_head(head.size() + size + tail.size(), query) + head);
    connection.send_pattern(size);
    connection.send(tail);
    return connection.read_reply();
  }
  HttpReply upload(const std::string& filename, std::uint64_t size, const std::string& query = "") {
    Connection connection(receiver.port());
    return upload(connection, filename, size, query);
  }

  // The order of these four members matters: the receiver needs the home path, the client the
  // receiver's port, and pairing the client. They are destroyed in reverse, so the folder outlives
  // the process using it.
  TempDir home;
  ReceiverProcess receiver{with_home(home.path())};
  HttpClient client{receiver.port()};
  std::string token = pair_device(client);
};

TEST_F(Upload, DestinationsAreListedWithoutCreatingTheirFolders) {
  auto reply = client.get("/api/upload/destinations", bearer(token));
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json expected = Json::array();
  for (auto [id, label] : {std::pair{"downloads", "Downloads"}, std::pair{"desktop", "Desktop"},
                           std::pair{"documents", "Documents"}}) {
    Json item;
    item["id"] = id;
    item["label"] = label;
    // The label doubles as the folder's name on disk.
    item["path"] = (home.path() / label / "Corvane").string();
    expected.push_back(item);
  }
  EXPECT_EQ(reply.json(), Json({{"destinations", expected}}));
  EXPECT_TRUE(fs::is_empty(home.path()));

  auto refused = client.get("/api/upload/destinations", bearer("not-a-token"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json(), Json({{"detail", "invalid_token"}}));
}

// The header alone is sent: the refusal comes without waiting for the body.
TEST_F(Upload, BadTokenIsRefusedBeforeAnyBodyIsRead) {
  Connection connection(receiver.port());
  connection.send(request_head(LIMIT, "", "wrong-token"));
  // A receiver that waited for the announced body would send nothing within 3 seconds, and the
  // status would stay 0.
  auto reply = connection.read_reply(3000);
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, R"({"detail":"invalid_token"})");
  EXPECT_TRUE(fs::is_empty(home.path()));
}

struct SizeCase {
  const char* name;
  std::uint64_t size;
  int status;
};

class UploadSizes : public Upload, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UploadSizes, AreStoredUpToTheLimitToTheByte) {
  auto reply = upload("data.bin", GetParam().size);
  ASSERT_EQ(reply.status, GetParam().status) << reply.body;
  if (GetParam().status == 200) {
    fs::path stored = downloads() / "data.bin";
    EXPECT_EQ(reply.json(), Json({{"status", "ok"},
                                  {"filename", "data.bin"},
                                  {"size", GetParam().size},
                                  {"path", stored.string()}}));
    EXPECT_TRUE(file_holds_pattern(stored, GetParam().size));
    EXPECT_TRUE(
        receiver.wait_for_log("  INFO      receiver.server.routes.api  File uploaded: data.bin (" +
                              std::to_string(GetParam().size) + " bytes)"));
  } else {
    EXPECT_EQ(reply.json(), Json({{"detail", "file_too_large"}}));
    // The folder stays; no partial file does.
    EXPECT_TRUE(fs::is_directory(downloads()));
    EXPECT_TRUE(fs::is_empty(downloads()));
  }
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadSizes,
                         ::testing::Values(SizeCase{"Empty", 0, 200},
                                           SizeCase{"ExactlyTheLimit", LIMIT, 200},
                                           SizeCase{"OneByteOverTheLimit", LIMIT + 1, 413}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upload, RepeatedNamesAreNumberedOnOneConnection) {
  // Sharing one connection also checks that each body is consumed exactly; leftover bytes would
  // spoil the next request.
  Connection connection(receiver.port());
  std::vector<std::string> stored;
  for (const char* name : {"photo.jpg", "photo.jpg", "photo.jpg", "archive.tar.gz",
                           "archive.tar.gz", "README", "README"}) {
    auto reply = upload(connection, name, 5);
    ASSERT_EQ(reply.status, 200) << reply.body;
    stored.push_back(reply.json()["filename"]);
    EXPECT_EQ(reply.json()["path"], (downloads() / stored.back()).string());
  }
  // The number goes before the last extension only, hence "archive.tar (1).gz", and at the end
  // when there is none.
  EXPECT_EQ(stored, (std::vector<std::string>{"photo.jpg", "photo (1).jpg", "photo (2).jpg",
                                              "archive.tar.gz", "archive.tar (1).gz", "README",
                                              "README (1)"}));
  // Checked after the last upload, so a file removed or altered by a later one would show.
  for (const auto& name : stored) EXPECT_TRUE(file_holds_pattern(downloads() / name, 5)) << name;
}

TEST_F(Upload, FolderOfTheSameNameIsLeftAlone) {
  // A folder takes up a name just as a file does, so the upload has to move on to the next number.
  fs::create_directories(downloads() / "notes.txt");
  auto reply = upload("notes.txt", 3);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["filename"], "notes (1).txt");
  EXPECT_TRUE(fs::is_directory(downloads() / "notes.txt"));
}

TEST_F(Upload, NameFromTheClientIsCleaned) {
  auto reply = upload(R"(..\..\evil.txt)", 4);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["filename"], "evil.txt");
  EXPECT_TRUE(fs::exists(downloads() / "evil.txt"));
  // Two levels up from the download folder is the home folder, where the file would land if the
  // dots were followed.
  EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));
  // A device name would swallow the data on Windows.
  EXPECT_EQ(upload("nul", 4).json()["filename"], "upload_nul");
}

// 300 x "é" fits the 200-character cut but not Linux's 255 bytes; the
// numbered form must fit as well.
TEST_F(Upload, NamesLongInBytesAreCutToFitWithTheirNumber) {
  std::string name;
  // Each "é" is two bytes, so 200 characters are still 400 bytes. At most 127 whole ones fit into
  // 255 bytes; with the 4 bytes of " (1)" it is 125, which makes 254 bytes in both cases.
  for (int i = 0; i < 300; ++i) name += "\xC3\xA9";
  Connection connection(receiver.port());
  for (const char* suffix : {"\xC3\xA9", " (1)"}) {
    auto reply = upload(connection, name, 5);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string stored = reply.json()["filename"];
    EXPECT_LE(stored.size(), 255u);
    // The first name must end in a whole "é", not in half of one; the second must keep its number,
    // so the cut has to come before it.
    EXPECT_EQ(stored.substr(stored.size() - std::string(suffix).size()), suffix);
    EXPECT_TRUE(file_holds_pattern(downloads() / stored, 5));
  }
}

struct DestCase {
  const char* name;
  const char* query;
  const char* folder;
};

class UploadDestinations : public Upload, public ::testing::WithParamInterface<DestCase> {};

TEST_P(UploadDestinations, AreMatchedExactlyWithDownloadsAsFallback) {
  auto reply = upload("a.txt", 1, GetParam().query);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Every case starts with an empty home, so the name is never numbered.
  fs::path expected = home.path() / GetParam().folder / "Corvane" / "a.txt";
  EXPECT_EQ(reply.json()["path"], expected.string());
  EXPECT_TRUE(fs::exists(expected));
}

// An unknown or differently cased destination is not an error: the upload succeeds and goes to
// Downloads.
INSTANTIATE_TEST_SUITE_P(Upload, UploadDestinations,
                         ::testing::Values(DestCase{"Default", "", "Downloads"},
                                           DestCase{"Desktop", "?dest=desktop", "Desktop"},
                                           DestCase{"Documents", "?dest=documents", "Documents"},
                                           DestCase{"OtherCase", "?dest=Desktop", "Downloads"},
                                           DestCase{"UpperCase", "?dest=DESKTOP", "Downloads"},
                                           DestCase{"Unknown", "?dest=music", "Downloads"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upload, ClientGoneMidFileLeavesNoPartialFile) {
  Connection connection(receiver.port());
  std::string head = form_head("big.bin");
  // Announces ten blocks of file data, of which only two are sent.
  connection.send(request_head(head.size() + 10 * Pattern::BLOCK + form_tail().size()) + head);
  connection.send_pattern(2 * Pattern::BLOCK);
  connection.close_sending();
  auto reply = connection.read_reply();
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, R"({"detail":"upload_failed"})");
  EXPECT_TRUE(receiver.wait_for_log("  ERROR     receiver.server.routes.api  Upload failed: "));
  // is_empty throws for a missing folder, so this also requires that the folder was created and
  // kept.
  EXPECT_TRUE(fs::is_empty(downloads()));
  EXPECT_EQ(HttpClient(receiver.port()).get("/api/status").status, 200);
}

// `detail` has two forms: a string is the expected error code itself, an array is the expected
// location in the first entry of a validation error list.
struct FormCase {
  const char* name;
  std::string content_type;
  std::string body;
  int status;
  Json detail;
};

class UploadForms : public Upload, public ::testing::WithParamInterface<FormCase> {};

TEST_P(UploadForms, AreRefusedBeforeAnythingIsStored) {
  auto reply = client.request(
      "POST", "/api/upload",
      {{"Authorization", "Bearer " + token}, {"Content-Type", GetParam().content_type}},
      GetParam().body);
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
  if (GetParam().detail.is_string()) {
    EXPECT_EQ(reply.json()["detail"], GetParam().detail);
  } else {
    EXPECT_EQ(reply.json()["detail"][0]["loc"], GetParam().detail);
  }
  // Not even the destination folder may exist after a refused form.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

const std::string FORM = std::string("multipart/form-data; boundary=") + BOUNDARY;

// A form without a "file" part, or no form at all, gives 422 with a location; a form that cannot
// be parsed, or a file part with an empty name, gives 400 with a code. In NoBoundary the body is
// well formed and only the header lacks the boundary.
INSTANTIATE_TEST_SUITE_P(
    Upload, UploadForms,
    ::testing::Values(
        FormCase{"NoFilePart", FORM,
                 std::string("--") + BOUNDARY +
                     "\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx" + form_tail(),
                 422, Json::array({"body", "file"})},
        FormCase{"NotAForm", "application/json", "{}", 422, Json::array({"body", "file"})},
        FormCase{"NoBoundary", "multipart/form-data", form_head("a.txt") + "x" + form_tail(), 400,
                 "missing_boundary"},
        FormCase{"BrokenPartHeaders", FORM,
                 std::string("--") + BOUNDARY + "\r\nno colon here\r\n\r\nx" + form_tail(), 400,
                 "malformed_part_headers"},
        FormCase{"EmptyFileName", FORM, form_head("") + "x" + form_tail(), 400, "no_filename"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
