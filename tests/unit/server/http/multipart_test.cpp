#include "receiver/server/http/multipart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "receiver/server/http/validation.hpp"

namespace asio = boost::asio;
using namespace corvane;
using namespace corvane::http;

namespace {

constexpr const char* BOUNDARY = "----FormBoundary7MA4YWxkTrZu0gW";

// A body served in pieces of fixed sizes, ending cleanly or breaking off.
class PiecewiseBody : public BodyReader {
 public:
  PiecewiseBody(std::string data, std::size_t piece, bool breaks_off = false)
      : _data(std::move(data)), _piece(piece), _breaks_off(breaks_off) {}

  asio::awaitable<std::size_t> read_some(std::span<char> out) override {
    if (_at == _data.size()) {
      if (_breaks_off) throw BodyReadError("connection lost");
      co_return 0;
    }
    std::size_t n = std::min({out.size(), _piece, _data.size() - _at});
    std::memcpy(out.data(), _data.data() + _at, n);
    _at += n;
    co_return n;
  }

  std::size_t consumed() const { return _at; }

 private:
  std::string _data;
  std::size_t _piece;
  bool _breaks_off;
  std::size_t _at = 0;
};

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

struct ReadPart {
  MultipartPart part;
  std::string content;
};

asio::awaitable<std::string> read_content(MultipartReader& reader, std::size_t read_size) {
  std::string content;
  std::vector<char> buffer(read_size);
  for (;;) {
    std::size_t n = co_await reader.read(buffer);
    // Only the last piece of a part may come short.
    if (n == 0) break;
    content.append(buffer.data(), n);
    if (n < read_size) {
      std::size_t more = co_await reader.read(buffer);
      EXPECT_EQ(more, 0u);
      break;
    }
  }
  co_return content;
}

asio::awaitable<std::vector<ReadPart>> read_all(MultipartReader& reader, std::size_t read_size) {
  std::vector<ReadPart> parts;
  for (;;) {
    std::optional<MultipartPart> part = co_await reader.next_part();
    if (!part) break;
    std::string content = co_await read_content(reader, read_size);
    parts.push_back(ReadPart{std::move(*part), std::move(content)});
  }
  co_return parts;
}

std::vector<ReadPart> parse(const std::string& body, std::size_t piece, std::size_t read_size = 7) {
  PiecewiseBody source(body, piece);
  MultipartReader reader(source, BOUNDARY);
  return run(read_all(reader, read_size));
}

std::string part(const std::string& headers, const std::string& content) {
  return std::string("--") + BOUNDARY + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

std::string file_part(const std::string& filename, const std::string& content) {
  return part("Content-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                  "\"\r\nContent-Type: application/octet-stream",
              content);
}

std::string closing() { return std::string("--") + BOUNDARY + "--\r\n"; }

// Content that looks like the framing without being it.
std::string tricky_content() {
  std::string content = "line\r\n--not-the-boundary\r\n";
  content += std::string("x--") + BOUNDARY + " in the middle of a line\r\n";
  content += std::string("\r\n--") + std::string(BOUNDARY).substr(0, 10) + " cut short\r\r\n";
  content += std::string("\0\xff\x80 binary\r", 11);
  content += "\r\n";  // a line break of the file itself, right before the delimiter
  return content;
}

class ChunkSplits : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChunkSplits, PartsAndContentSurviveAnySplit) {
  std::string content = tricky_content();
  std::string body = "a preamble to ignore\r\n" +
                     part("Content-Disposition: form-data; name=\"note\"", "hello") +
                     file_part("photo.jpg", content) + closing() + "an epilogue";
  for (std::size_t read_size : {std::size_t{1}, std::size_t{7}, std::size_t{262144}}) {
    auto parts = parse(body, GetParam(), read_size);
    ASSERT_EQ(parts.size(), 2u) << read_size;
    EXPECT_EQ(parts[0].part.name, "note");
    EXPECT_FALSE(parts[0].part.filename.has_value());
    EXPECT_EQ(parts[0].content, "hello");
    EXPECT_EQ(parts[1].part.name, "file");
    EXPECT_EQ(parts[1].part.filename, "photo.jpg");
    EXPECT_EQ(parts[1].part.content_type, "application/octet-stream");
    EXPECT_EQ(parts[1].content, content) << "piece " << GetParam() << ", read " << read_size;
  }
}

INSTANTIATE_TEST_SUITE_P(Multipart, ChunkSplits,
                         ::testing::Values(1, 2, 3, 5, 35, 36, 37, 64, 1000, 1 << 20),
                         [](const auto& info) { return "Piece" + std::to_string(info.param); });

TEST(Multipart, BodyOpeningWithTheDelimiterAndPaddedBoundaryLines) {
  std::string body = std::string("--") + BOUNDARY + " \t\r\n" +
                     "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\n" +
                     "\r\n--" + BOUNDARY + "--";
  auto parts = parse(body, 4);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].content, "");  // an empty file
}

TEST(Multipart, LargePartIsHandedOnWithoutBufferingItWhole) {
  std::string content(3 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < content.size(); i += 4093) content[i] = '\r';
  std::string body = file_part("big.bin", content) + closing();
  PiecewiseBody source(body, 65536);
  MultipartReader reader(source, BOUNDARY);
  auto file = run(reader.next_part());
  ASSERT_TRUE(file.has_value());
  std::vector<char> buffer(262144);
  std::string got;
  while (std::size_t n = run(reader.read(buffer))) {
    got.append(buffer.data(), n);
    // The reader stays a bounded window behind what it has handed on.
    EXPECT_LE(source.consumed(), got.size() + 256 * 1024);
  }
  EXPECT_TRUE(got == content);
}

struct FilenameCase {
  const char* name;
  std::string disposition;
  std::optional<std::string> filename;
};

class Filenames : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(Filenames, AreTakenFromTheDisposition) {
  auto parts = parse(part("Content-Disposition: " + GetParam().disposition, "x") + closing(), 9);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].part.name, "file");
  EXPECT_EQ(parts[0].part.filename, GetParam().filename);
}

INSTANTIATE_TEST_SUITE_P(
    Multipart, Filenames,
    ::testing::Values(
        FilenameCase{"Plain", "form-data; name=\"file\"; filename=\"photo.jpg\"", "photo.jpg"},
        FilenameCase{"WindowsPathKeepsBackslashes",
                     R"(form-data; name="file"; filename="..\..\evil.txt")", R"(..\..\evil.txt)"},
        FilenameCase{"EscapedQuote", R"(form-data; name="file"; filename="say \"hi\".txt")",
                     "say \"hi\".txt"},
        FilenameCase{"SemicolonInsideQuotes", "form-data; name=\"file\"; filename=\"a;b.txt\"",
                     "a;b.txt"},
        FilenameCase{"Utf8", "form-data; name=\"file\"; filename=\"r\xc3\xa9sum\xc3\xa9.pdf\"",
                     "r\xc3\xa9sum\xc3\xa9.pdf"},
        FilenameCase{"Token", "Form-Data; NAME=file; FILENAME=notes.txt", "notes.txt"},
        FilenameCase{"Empty", "form-data; name=\"file\"; filename=\"\"", ""},
        FilenameCase{"Absent", "form-data; name=\"file\"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  std::string body;
  const char* code;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithItsCode) {
  PiecewiseBody source(GetParam().body, 3);
  MultipartReader reader(source, BOUNDARY);
  try {
    run(reader.require_part("file"));
    FAIL() << "no error";
  } catch (const MultipartError& e) {
    EXPECT_EQ(e.code(), GetParam().code);
  }
}

std::string lf_only(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Multipart, Malformed,
    ::testing::Values(
        MalformedCase{"NoBoundaryInTheBody", "just some text", "boundary_not_found"},
        MalformedCase{"EmptyBody", "", "boundary_not_found"},
        // The opening delimiter needs no line break before it; the one after it is missing.
        MalformedCase{"BareLineFeeds", lf_only(file_part("a.txt", "x") + closing()),
                      "malformed_multipart"},
        MalformedCase{"BareLineFeedsAfterAPreamble",
                      "preamble\n" + lf_only(file_part("a.txt", "x") + closing()),
                      "boundary_not_found"},
        MalformedCase{"HeaderLineWithoutColon",
                      part("Content-Disposition form-data; name=\"file\"", "x") + closing(),
                      "malformed_part_headers"},
        MalformedCase{"NoDisposition", part("Content-Type: text/plain", "x") + closing(),
                      "malformed_part_headers"},
        MalformedCase{"DispositionWithoutName", part("Content-Disposition: form-data", "x"),
                      "malformed_part_headers"},
        MalformedCase{"UnclosedQuote",
                      part("Content-Disposition: form-data; name=\"file; filename=\"a", "x"),
                      "malformed_part_headers"},
        MalformedCase{"HeadersTooLong",
                      part("Content-Disposition: form-data; name=\"file\"\r\nX-Pad: " +
                               std::string(MAX_PART_HEADER_BYTES, 'a'),
                           "x"),
                      "part_headers_too_long"},
        MalformedCase{"JunkAfterTheDelimiter", std::string("--") + BOUNDARY + "junk\r\n\r\nx",
                      "malformed_multipart"},
        MalformedCase{"EndsInsideTheHeaders",
                      std::string("--") + BOUNDARY + "\r\nContent-Disposition: form-da",
                      "malformed_multipart"},
        MalformedCase{"EndsInsideAnEarlierPart",
                      std::string("--") + BOUNDARY +
                          "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhel",
                      "malformed_multipart"}),
    [](const auto& info) { return std::string(info.param.name); });

Request form_request(const std::string& content_type) {
  Request request;
  request.headers.insert("Content-Type", content_type);
  return request;
}

TEST(Multipart, BoundaryComesFromTheContentType) {
  std::string body = file_part("a.txt", "abc") + closing();
  for (std::string type :
       {std::string("multipart/form-data; boundary=") + BOUNDARY,
        std::string("Multipart/Form-Data; charset=utf-8; BOUNDARY=\"") + BOUNDARY + "\""}) {
    PiecewiseBody source(body, 5);
    MultipartReader reader(form_request(type), source);
    EXPECT_EQ(run(reader.require_part("file")).filename, "a.txt") << type;
  }
}

TEST(Multipart, UnusableBoundaryIsRefused) {
  PiecewiseBody source("", 1);
  struct Case {
    std::string content_type;
    const char* code;
  };
  for (const auto& [type, code] :
       {Case{"multipart/form-data", "missing_boundary"},
        Case{"multipart/form-data; boundary=\"unclosed", "missing_boundary"},
        Case{"multipart/form-data; boundary=", "invalid_boundary"},
        Case{"multipart/form-data; boundary=" + std::string(71, 'b'), "invalid_boundary"}}) {
    try {
      MultipartReader reader(form_request(type), source);
      ADD_FAILURE() << type;
    } catch (const MultipartError& e) {
      EXPECT_EQ(e.code(), code) << type;
    }
  }
}

void expect_missing_file(const Request& request, const std::string& body) {
  PiecewiseBody source(body, 8);
  MultipartReader reader(request, source);
  try {
    run(reader.require_part("file"));
    ADD_FAILURE() << "no error";
  } catch (const ValidationError& e) {
    ASSERT_EQ(e.problems().size(), 1u);
    EXPECT_EQ(e.problems()[0]["type"], "missing");
    EXPECT_EQ(e.problems()[0]["loc"], Json::array({"body", "file"}));
  }
}

TEST(Multipart, MissingFilePartIsAValidationProblem) {
  std::string type = std::string("multipart/form-data; boundary=") + BOUNDARY;
  expect_missing_file(
      form_request(type),
      part("Content-Disposition: form-data; name=\"other\"; filename=\"a\"", "x") + closing());
  expect_missing_file(form_request(type), closing());
  // Not a form at all: nothing of the body is a field.
  expect_missing_file(form_request("application/json"), "{\"file\": 1}");
  expect_missing_file(Request{}, "");
}

TEST(Multipart, BodyEndingInsideTheFilePartIsAFailedRead) {
  std::string cut = file_part("a.bin", std::string(5000, 'z')).substr(0, 3000);
  for (bool breaks_off : {false, true}) {
    PiecewiseBody source(cut, 700, breaks_off);
    MultipartReader reader(source, BOUNDARY);
    ASSERT_TRUE(run(reader.next_part()).has_value());
    std::vector<char> buffer(1024);
    EXPECT_THROW(
        {
          while (run(reader.read(buffer)) > 0) {
          }
        },
        BodyReadError)
        << breaks_off;
  }
}

}  // namespace
