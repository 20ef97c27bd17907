/*
 * Sends blocking HTTP requests over a connection that is opened on demand and reused while the
 * server allows it. A null stream means there is no connection, so whatever makes the current one
 * unusable resets it and the next request connects again. Raw exchanges share the same stream slot
 * but start with a new connection and drop it at the end. The shared stream and buffer have no
 * lock, so one client serves one thread at a time.
 */
#include "tests/support/http_client.hpp"

#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace corvane::testing {

struct HttpClient::Impl {
  asio::io_context io;
  int port;
  std::string host;
  std::string source_address;  // empty: the system's choice
  std::unique_ptr<beast::tcp_stream> stream;
  beast::flat_buffer buffer;

  void connect() {
    stream = std::make_unique<beast::tcp_stream>(io);
    stream->expires_after(std::chrono::seconds(10));
    tcp::endpoint server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // Binding needs an open socket, hence the explicit steps. Port 0 lets the system pick the
    // local port.
    if (!source_address.empty()) {
      stream->socket().open(tcp::v4());
      stream->socket().bind(tcp::endpoint(asio::ip::make_address(source_address), 0));
      stream->socket().connect(server);
    } else {
      stream->connect(server);
    }
    // Bytes left over from an earlier connection would otherwise be parsed as the start of the
    // next reply.
    buffer.clear();
  }
};

std::string HttpReply::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

HttpClient::HttpClient(int port, std::string host) : _impl(std::make_unique<Impl>()) {
  _impl->port = port;
  _impl->host = std::move(host);
}

HttpClient::~HttpClient() = default;

void HttpClient::set_source_address(const std::string& address) {
  _impl->source_address = address;
  _impl->stream.reset();
}

HttpReply HttpClient::request(const std::string& method, const std::string& target,
                              const HeaderList& headers, const std::string& body) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!_impl->stream) _impl->connect();
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    // A method Beast has no constant for is sent under its own text.
    if (req.method() == bhttp::verb::unknown) req.method_string(method);
    req.set(bhttp::field::host, _impl->host + ":" + std::to_string(_impl->port));
    bool has_host = false;
    for (const auto& [name, value] : headers) {
      if (beast::iequals(name, "host")) has_host = true;
    }
    // insert adds a field without replacing one of the same name, so the default Host must go
    // first. Callers can thus send a different Host, or even two.
    if (has_host) req.erase(bhttp::field::host);
    for (const auto& [name, value] : headers) req.insert(name, value);
    req.body() = body;
    // Sets Content-Length. An empty POST also gets one, with the value 0, while an empty GET
    // carries none.
    if (!body.empty() || method == "POST") req.prepare_payload();
    req.keep_alive(true);

    beast::error_code ec;
    _impl->stream->expires_after(std::chrono::seconds(10));
    bhttp::write(*_impl->stream, req, ec);
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD reply may announce a length but has no body; without this the parser would wait for
    // bytes that never come.
    if (method == "HEAD") parser.skip(true);
    if (!ec) bhttp::read(*_impl->stream, _impl->buffer, parser, ec);
    if (ec) {
      // The server may have closed an idle keep-alive connection: retry once.
      _impl->stream.reset();
      // The first failure, in writing or reading, leads to a new connection and the same request
      // again; the second reaches the caller.
      if (attempt == 1) throw beast::system_error(ec);
      continue;
    }
    auto res = parser.release();
    HttpReply reply;
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // When a header name repeats, the last value replaces the earlier ones.
      reply.headers[name] = std::string(field.value());
    }
    reply.body = res.body();
    if (!res.keep_alive()) _impl->stream.reset();
    return reply;
  }
  return {};
}

HttpReply HttpClient::post_json(const std::string& target, const Json& body,
                                const HeaderList& headers) {
  HeaderList all = headers;
  all.emplace_back("Content-Type", "application/json");
  return request("POST", target, all, body.dump());
}

std::string HttpClient::raw_exchange(const std::string& bytes, int timeout_ms) {
  _impl->connect();
  beast::error_code ec;
  _impl->stream->expires_after(std::chrono::milliseconds(timeout_ms));
  asio::write(_impl->stream->socket(), asio::buffer(bytes), ec);
  std::string out;
  char chunk[4096];
  for (;;) {
    std::size_t n = _impl->stream->read_some(asio::buffer(chunk), ec);
    // Appending comes before the error check. The closing of the connection also arrives as an
    // error, so it is the normal way out of the loop.
    out.append(chunk, n);
    if (ec) break;
  }
  _impl->stream.reset();
  return out;
}

HeaderList bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace corvane::testing
