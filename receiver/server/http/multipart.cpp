#include "receiver/server/http/multipart.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "receiver/server/http/validation.hpp"

namespace corvane::http {
namespace {

// Room for a whole part header block plus the delimiter around it.
constexpr std::size_t BUFFER_BYTES = 128 * 1024;
constexpr std::string_view CRLF = "\r\n";

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A header value of the form `type; name=value; name="quoted value"`.
struct HeaderValue {
  std::string type;                                         // lower case
  std::vector<std::pair<std::string, std::string>> params;  // names in lower case

  const std::string* param(std::string_view name) const {
    for (const auto& [key, value] : params) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

// Inside quotes, \" and \\ stand for themselves; any other backslash is
// kept as it is (file names from Windows carry them). nullopt when a quoted
// string is not closed or is followed by anything but the next parameter.
std::optional<HeaderValue> parse_header_value(std::string_view text) {
  HeaderValue out;
  std::size_t i = std::min(text.find(';'), text.size());
  out.type = lower(trim(text.substr(0, i)));
  while (i < text.size()) {
    ++i;  // the ';'
    std::size_t stop = text.find_first_of("=;", i);
    if (stop == std::string_view::npos || text[stop] == ';') {
      i = std::min(stop, text.size());  // a parameter without a value says nothing
      continue;
    }
    std::string name = lower(trim(text.substr(i, stop - i)));
    i = stop + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          value += text[++i];
        } else if (c == '"') {
          closed = true;
          ++i;
          break;
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] != ';') return std::nullopt;
    } else {
      std::size_t end = std::min(text.find(';', i), text.size());
      value = std::string(trim(text.substr(i, end - i)));
      i = end;
    }
    out.params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

MultipartPart parse_part_headers(std::string_view block) {
  std::optional<HeaderValue> disposition;
  std::string content_type;
  while (!block.empty()) {
    std::size_t end = std::min(block.find(CRLF), block.size());
    std::string_view line = block.substr(0, end);
    block.remove_prefix(std::min(end + CRLF.size(), block.size()));
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      throw MultipartError("malformed_part_headers");
    std::string name = lower(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-disposition") {
      disposition = parse_header_value(value);
      if (!disposition) throw MultipartError("malformed_part_headers");
    } else if (name == "content-type") {
      content_type = std::string(value);
    }
  }
  const std::string* field = disposition ? disposition->param("name") : nullptr;
  if (!disposition || disposition->type != "form-data" || field == nullptr) {
    throw MultipartError("malformed_part_headers");
  }
  MultipartPart part;
  part.name = *field;
  if (const std::string* filename = disposition->param("filename")) part.filename = *filename;
  part.content_type = std::move(content_type);
  return part;
}

}  // namespace

MultipartReader::MultipartReader(BodyReader& body, const std::string& boundary) : _body(body) {
  _start(boundary);
}

MultipartReader::MultipartReader(const Request& request, BodyReader& body) : _body(body) {
  std::string content_type = request.header("Content-Type").value_or("");
  std::string_view type = trim(std::string_view(content_type).substr(0, content_type.find(';')));
  if (lower(type) != "multipart/form-data") {
    _state = State::done;  // no form at all: every field is missing
    return;
  }
  auto value = parse_header_value(content_type);
  const std::string* boundary = value ? value->param("boundary") : nullptr;
  if (boundary == nullptr) throw MultipartError("missing_boundary");
  _start(*boundary);
}

void MultipartReader::_start(const std::string& boundary) {
  if (boundary.empty() || boundary.size() > MAX_BOUNDARY_CHARS) {
    throw MultipartError("invalid_boundary");
  }
  _delimiter = "\r\n--" + boundary;
  _buffer.resize(BUFFER_BYTES);
  // The first delimiter may open the body without a line break before it.
  std::memcpy(_buffer.data(), CRLF.data(), CRLF.size());
  _end = CRLF.size();
}

std::string_view MultipartReader::_unread() const {
  return std::string_view(_buffer.data() + _begin, _end - _begin);
}

boost::asio::awaitable<bool> MultipartReader::_fill() {
  if (_begin > 0) {
    std::memmove(_buffer.data(), _buffer.data() + _begin, _end - _begin);
    _end -= _begin;
    _begin = 0;
  }
  std::size_t n = co_await _body.read_some(std::span<char>(_buffer).subspan(_end));
  _end += n;
  co_return n > 0;
}

std::string_view MultipartReader::_take_content(std::size_t max) {
  std::string_view view = _unread();
  std::size_t at = view.find(_delimiter);
  if (at != std::string_view::npos) {
    std::size_t n = std::min(at, max);
    _begin += n;
    if (n == at) {
      _begin += _delimiter.size();
      _state = State::after_delimiter;
    }
    return view.substr(0, n);
  }
  // The tail could be the start of a delimiter that the next read completes.
  std::size_t safe = view.size() >= _delimiter.size() ? view.size() - (_delimiter.size() - 1) : 0;
  std::size_t n = std::min(safe, max);
  _begin += n;
  return view.substr(0, n);
}

boost::asio::awaitable<void> MultipartReader::_find_first_delimiter() {
  std::size_t skipped = 0;
  for (;;) {
    std::string_view view = _unread();
    std::size_t at = view.find(_delimiter);
    if (at != std::string_view::npos) {
      _begin += at + _delimiter.size();
      _state = State::after_delimiter;
      co_return;
    }
    std::size_t keep = std::min(view.size(), _delimiter.size() - 1);
    skipped += view.size() - keep;
    _begin = _end - keep;
    if (skipped > MAX_PREAMBLE_BYTES) throw MultipartError("boundary_not_found");
    bool more = co_await _fill();
    if (!more) throw MultipartError("boundary_not_found");
  }
}

boost::asio::awaitable<void> MultipartReader::_skip_part() {
  while (_state == State::in_part) {
    std::string_view piece = _take_content(_buffer.size());
    if (_state != State::in_part || !piece.empty()) continue;
    bool more = co_await _fill();
    if (!more) throw MultipartError("malformed_multipart");
  }
}

boost::asio::awaitable<MultipartPart> MultipartReader::_read_part_headers() {
  for (;;) {
    std::string_view view = _unread();
    // Transport padding, then the line break that ends the delimiter line.
    std::size_t i = 0;
    while (i < view.size() && (view[i] == ' ' || view[i] == '\t')) ++i;
    if (i + CRLF.size() <= view.size()) {
      if (view.substr(i, CRLF.size()) != CRLF) throw MultipartError("malformed_multipart");
      std::size_t end = view.find("\r\n\r\n", i);
      if (end != std::string_view::npos) {
        std::size_t block_start = i + CRLF.size();
        std::string_view block =
            end >= block_start ? view.substr(block_start, end - block_start) : std::string_view();
        MultipartPart part = parse_part_headers(block);
        _begin += end + 4;
        _state = State::in_part;
        co_return part;
      }
    }
    if (view.size() > MAX_PART_HEADER_BYTES) throw MultipartError("part_headers_too_long");
    bool more = co_await _fill();
    if (!more) throw MultipartError("malformed_multipart");
  }
}

boost::asio::awaitable<std::optional<MultipartPart>> MultipartReader::next_part() {
  if (_state == State::before_first) co_await _find_first_delimiter();
  if (_state == State::in_part) co_await _skip_part();
  if (_state == State::done) co_return std::nullopt;
  while (_unread().size() < 2) {
    bool more = co_await _fill();
    if (!more) throw MultipartError("malformed_multipart");
  }
  if (_unread().substr(0, 2) == "--") {
    _state = State::done;  // the close delimiter; an epilogue is ignored
    co_return std::nullopt;
  }
  MultipartPart part = co_await _read_part_headers();
  co_return part;
}

boost::asio::awaitable<MultipartPart> MultipartReader::require_part(const std::string& name) {
  for (;;) {
    std::optional<MultipartPart> part = co_await next_part();
    if (!part) {
      throw ValidationError(Json::array(
          {make_problem("missing", Json::array({"body", name}), "Field required", nullptr)}));
    }
    if (part->name == name) co_return std::move(*part);
  }
}

boost::asio::awaitable<std::size_t> MultipartReader::read(std::span<char> out) {
  std::size_t filled = 0;
  while (_state == State::in_part && filled < out.size()) {
    std::string_view piece = _take_content(out.size() - filled);
    std::memcpy(out.data() + filled, piece.data(), piece.size());
    filled += piece.size();
    if (_state != State::in_part || !piece.empty()) continue;
    bool more = co_await _fill();
    if (!more) throw BodyReadError("the body ended inside a form part");
  }
  co_return filled;
}

}  // namespace corvane::http
