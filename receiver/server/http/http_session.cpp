#include "receiver/server/http/http_session.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>

#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/limits.hpp"
#include "receiver/server/http/websocket.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace urls = boost::urls;

namespace corvane::http {
namespace {

using BeastRequest = bhttp::request<bhttp::string_body>;
using BeastResponse = bhttp::response<bhttp::string_body>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string client_address(const asio::ip::tcp::socket& socket, std::string* with_port) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) {
    *with_port = "-";
    return {};
  }
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string text = address.to_string();
  *with_port = (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(endpoint.port());
  return text;
}

// Builds the handler's view of a request; false when the target is not a
// valid origin-form URL.
bool to_request(const BeastRequest& raw, Request& out) {
  out.method = std::string(raw.method_string());
  auto parsed = urls::parse_origin_form(raw.target());
  if (!parsed) return false;
  const urls::url_view& url = *parsed;
  out.raw_path = std::string(url.encoded_path());
  out.path = url.path();
  urls::encoding_opts opts(true);
  for (auto param : url.params(opts)) out.query.emplace_back(param.key, param.value);
  for (const auto& field : raw) {
    out.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  out.body = raw.body();
  return true;
}

BeastResponse to_beast(Response&& response, unsigned version, bool keep_alive) {
  BeastResponse res{static_cast<bhttp::status>(response.status), version};
  if (!response.content_type.empty()) res.set(bhttp::field::content_type, response.content_type);
  for (auto& [name, value] : response.headers) res.set(name, value);
  res.keep_alive(keep_alive);
  if (response.head_only) {
    res.content_length(response.body.size());
  } else {
    res.body() = std::move(response.body);
    res.prepare_payload();
  }
  return res;
}

Response refusal_for(const boost::system::error_code& ec) {
  if (ec == bhttp::error::body_limit) return detail_response(413, "request_too_large");
  if (ec == bhttp::error::header_limit) return detail_response(431, "headers_too_large");
  return detail_response(400, "bad_request");
}

bool is_connection_end(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
         ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == bhttp::error::partial_message ||
         ec.category() == asio::error::get_system_category();
}

}  // namespace

asio::awaitable<void> run_http_session(asio::ip::tcp::socket socket, const Application& app) {
  std::string client;
  std::string remote = client_address(socket, &client);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;

  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(MAX_HEADER_BYTES);
    parser.body_limit(MAX_BODY_BYTES);
    stream.expires_after(REQUEST_READ_TIMEOUT);
    auto [read_ec, read_n] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
    (void)read_n;

    if (read_ec) {
      if (is_connection_end(read_ec)) break;
      // Malformed or oversized: answer once and close the connection.
      auto start = std::chrono::steady_clock::now();
      Response refusal = refusal_for(read_ec);
      int status = refusal.status;
      auto res = to_beast(std::move(refusal), 11, false);
      stream.expires_after(WRITE_TIMEOUT);
      co_await bhttp::async_write(stream, res, use_tuple);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::string method = parser.is_header_done() ? std::string(parser.get().method_string()) : "-";
      log_access(client, method, "-", 11, status, ms);
      break;
    }

    auto start = std::chrono::steady_clock::now();
    BeastRequest raw = parser.release();
    bool keep_alive = raw.keep_alive();
    unsigned version = raw.version();

    Request request;
    request.remote_address = remote;
    Response response;
    bool parsed = to_request(raw, request);
    if (parsed && beast::websocket::is_upgrade(raw)) {
      if (const WebSocketHandler* handler = app.find_websocket(request.path)) {
        // The connection belongs to the WebSocket route from here on.
        WebSocketUpgrade upgrade(stream, raw, request, client);
        co_await (*handler)(upgrade);
        if (!upgrade.answered()) co_await upgrade.refuse(1008, "forbidden");
        co_return;
      }
    }
    if (parsed) {
      response = app.handle(request);
    } else {
      response = detail_response(400, "bad_request");
      keep_alive = false;
      request.raw_path = "-";
    }
    int status = response.status;
    auto res = to_beast(std::move(response), version, keep_alive);
    stream.expires_after(WRITE_TIMEOUT);
    auto [write_ec, write_n] = co_await bhttp::async_write(stream, res, use_tuple);
    (void)write_n;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    log_access(client, request.method, request.raw_path, version, status, ms);
    if (write_ec || !keep_alive) break;
  }

  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace corvane::http
