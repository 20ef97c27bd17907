#include "receiver/server/http/http_session.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>

#include "receiver/platform/folders.hpp"
#include "receiver/server/http/access_log.hpp"
#include "receiver/server/http/limits.hpp"
#include "receiver/server/http/streaming_body.hpp"
#include "receiver/server/http/websocket.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace urls = boost::urls;

namespace corvane::http {
namespace {

using BeastRequest = bhttp::request<bhttp::string_body>;
using BeastResponse = bhttp::response<bhttp::string_body>;
using HeaderParser = bhttp::request_parser<bhttp::empty_body>;
using Clock = std::chrono::steady_clock;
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

// Builds the handler's view of a request from its header; false when the
// target is not a valid origin-form URL.
bool to_request(const bhttp::request_header<>& raw, Request& out) {
  out.method = std::string(raw.method_string());
  auto parsed = urls::parse_origin_form(raw.target());
  if (!parsed) return false;
  const urls::url_view& url = *parsed;
  out.raw_path = std::string(url.encoded_path());
  out.path = url.path();
  for (auto segment : url.segments()) out.segments.push_back(segment);
  urls::encoding_opts opts(true);
  for (auto param : url.params(opts)) out.query.emplace_back(param.key, param.value);
  out.headers = raw;
  return true;
}

template <class Body>
void set_head(bhttp::response<Body>& res, const Response& response, bool keep_alive) {
  if (!response.content_type.empty()) res.set(bhttp::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) res.set(name, value);
  res.keep_alive(keep_alive);
}

BeastResponse to_beast(Response&& response, unsigned version, bool keep_alive) {
  BeastResponse res{static_cast<bhttp::status>(response.status), version};
  set_head(res, response, keep_alive);
  if (response.head_only) {
    res.content_length(response.body.size());
  } else {
    res.body() = std::move(response.body);
    res.prepare_payload();
  }
  return res;
}

// Writes a response whose body is a file, read from disk as it is sent. A
// file that can no longer be opened is answered as not found.
asio::awaitable<boost::system::error_code> write_file_response(beast::tcp_stream& stream,
                                                               Response& response, unsigned version,
                                                               bool keep_alive) {
  bhttp::file_body::value_type file;
  beast::error_code ec;
  file.open(platform::path_to_utf8(response.file).c_str(), beast::file_mode::scan, ec);
  if (ec) {
    auto res = to_beast(detail_response(404, "Not Found"), version, keep_alive);
    response.status = 404;
    auto [write_ec, n] = co_await bhttp::async_write(stream, res, use_tuple);
    (void)n;
    co_return write_ec;
  }
  stream.expires_after(WRITE_TIMEOUT);
  if (response.head_only) {
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(response.status), version};
    set_head(res, response, keep_alive);
    res.content_length(file.size());
    auto [write_ec, n] = co_await bhttp::async_write(stream, res, use_tuple);
    (void)n;
    co_return write_ec;
  }
  bhttp::response<bhttp::file_body> res{static_cast<bhttp::status>(response.status), version};
  set_head(res, response, keep_alive);
  res.body() = std::move(file);
  res.prepare_payload();
  auto [write_ec, n] = co_await bhttp::async_write(stream, res, use_tuple);
  (void)n;
  co_return write_ec;
}

// Writes a handler's response within the write timeout. `response.status`
// is left as the status sent.
asio::awaitable<boost::system::error_code> write_response(beast::tcp_stream& stream,
                                                          Response& response, unsigned version,
                                                          bool keep_alive) {
  stream.expires_after(WRITE_TIMEOUT);
  if (!response.file.empty()) {
    co_return co_await write_file_response(stream, response, version, keep_alive);
  }
  auto res = to_beast(std::move(response), version, keep_alive);
  auto [write_ec, n] = co_await bhttp::async_write(stream, res, use_tuple);
  (void)n;
  co_return write_ec;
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

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A request that could not be read (malformed, oversized): answered once,
// after which the connection closes.
asio::awaitable<void> refuse_unreadable(beast::tcp_stream& stream,
                                        const boost::system::error_code& ec,
                                        const std::string& client, const std::string& method) {
  auto start = Clock::now();
  Response refusal = refusal_for(ec);
  int status = refusal.status;
  auto res = to_beast(std::move(refusal), 11, false);
  stream.expires_after(WRITE_TIMEOUT);
  co_await bhttp::async_write(stream, res, use_tuple);
  log_access(client, method, "-", 11, status, ms_since(start));
}

bool expects_continue(const bhttp::request_header<>& header) {
  auto expect = header[bhttp::field::expect];
  return header.version() >= 11 && beast::iequals(expect, "100-continue");
}

// The interim "100 Continue" a client that sent "Expect: 100-continue"
// waits for before its body; false when it could not be written.
asio::awaitable<bool> send_continue(beast::tcp_stream& stream, unsigned version) {
  bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
  stream.expires_after(WRITE_TIMEOUT);
  auto [ec, n] = co_await bhttp::async_write(stream, go_on, use_tuple);
  (void)n;
  co_return !ec;
}

// A streaming route: the pre-check on the header, then the handler reading
// the body off the connection. False when the connection is to close.
asio::awaitable<bool> serve_streaming(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                      HeaderParser&& header_parser, Request& request,
                                      const Route& route, const Application& app,
                                      const std::string& client, Clock::time_point start) {
  StreamingParser parser(std::move(header_parser));
  parser.body_limit(boost::none);
  const auto& header = parser.get();
  unsigned version = header.version();
  bool keep_alive = header.keep_alive();

  Response response;
  SessionBodyReader body(stream, buffer, parser, route.options.body_idle_timeout);
  if (auto refusal = app.pre_check(route, request)) {
    // Refused on the header: not a byte of the body is read.
    response = std::move(*refusal);
  } else {
    if (expects_continue(header) && !co_await send_continue(stream, version)) co_return false;
    response = co_await app.handle_streaming(route, request, body);
    if (!parser.is_done()) {
      co_await body.discard_rest(MAX_DISCARDED_BODY_BYTES,
                                 std::min(DISCARD_IDLE_TIMEOUT, route.options.body_idle_timeout));
    }
  }
  bool body_unread = !parser.is_done();
  if (body_unread) keep_alive = false;

  auto write_ec = co_await write_response(stream, response, version, keep_alive);
  log_access(client, request.method, request.raw_path, version, response.status, ms_since(start));
  if (body_unread && !write_ec && !body.failed()) {
    co_await linger_close(stream);
  }
  co_return !write_ec && keep_alive;
}

// Waits for a new connection's first byte, which stays in `buffer`; false
// when none came within FIRST_BYTE_TIMEOUT or the connection ended.
asio::awaitable<bool> await_first_byte(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
  stream.expires_after(FIRST_BYTE_TIMEOUT);
  auto [ec, n] = co_await stream.async_read_some(buffer.prepare(MAX_HEADER_BYTES), use_tuple);
  buffer.commit(n);
  co_return !ec && n > 0;
}

// Tells the connection table what the connection is doing, and forgets the
// stream when the session ends.
class SlotState {
 public:
  SlotState(ConnectionLimits::Slot* slot, beast::tcp_stream& stream) : _slot(slot) {
    if (!_slot) return;
    _slot->on_evict([&stream] {
      boost::system::error_code ignored;
      stream.socket().close(ignored);
    });
  }
  ~SlotState() {
    if (_slot) _slot->on_evict(nullptr);
  }
  SlotState(const SlotState&) = delete;
  SlotState& operator=(const SlotState&) = delete;
  void waiting() {
    if (_slot) _slot->waiting();
  }
  void busy() {
    if (_slot) _slot->busy();
  }

 private:
  ConnectionLimits::Slot* _slot;
};

}  // namespace

asio::awaitable<void> run_http_session(asio::ip::tcp::socket socket, const Application& app,
                                       ConnectionRegistry& connections,
                                       ConnectionLimits::Slot* slot) {
  std::string client;
  std::string remote = client_address(socket, &client);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  // At shutdown a plain HTTP connection just closes: whatever it waits for
  // (the next request, a body, a write) ends with an error.
  ConnectionRegistry::Registration registration(connections);
  auto close_socket = [&stream] {
    boost::system::error_code ignored;
    stream.socket().close(ignored);
  };
  registration.set({close_socket, close_socket});
  SlotState slot_state(slot, stream);
  if (!co_await await_first_byte(stream, buffer)) {
    close_socket();
    co_return;
  }

  for (;;) {
    slot_state.waiting();
    HeaderParser header_parser;
    header_parser.header_limit(MAX_HEADER_BYTES);
    // The body limit depends on the route; it is applied once the header is in.
    header_parser.body_limit(boost::none);
    stream.expires_after(REQUEST_READ_TIMEOUT);
    auto [header_ec, header_n] =
        co_await bhttp::async_read_header(stream, buffer, header_parser, use_tuple);
    (void)header_n;
    if (header_ec) {
      if (is_connection_end(header_ec)) break;
      std::string method =
          header_parser.is_header_done() ? std::string(header_parser.get().method_string()) : "-";
      co_await refuse_unreadable(stream, header_ec, client, method);
      break;
    }

    auto start = Clock::now();
    Request request;
    request.remote_address = remote;
    bool parsed = to_request(header_parser.get(), request);
    if (const Route* route = parsed ? app.find_streaming(request) : nullptr) {
      // An upload may take minutes; its pre-check answers at once.
      slot_state.busy();
      bool go_on = co_await serve_streaming(stream, buffer, std::move(header_parser), request,
                                            *route, app, client, start);
      if (!go_on) break;
      continue;
    }

    // Every other request is read whole, within the same deadline as its
    // header, before it is answered.
    auto length = header_parser.content_length();
    if (length && *length > MAX_BODY_BYTES) {
      co_await refuse_unreadable(stream, bhttp::error::body_limit, client,
                                 std::string(header_parser.get().method_string()));
      break;
    }
    bhttp::request_parser<bhttp::string_body> parser(std::move(header_parser));
    parser.body_limit(MAX_BODY_BYTES);
    if (!parser.is_done()) {
      if (expects_continue(parser.get())) {
        if (!co_await send_continue(stream, parser.get().version())) break;
      }
      auto [read_ec, read_n] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
      (void)read_n;
      if (read_ec) {
        if (is_connection_end(read_ec)) break;
        co_await refuse_unreadable(stream, read_ec, client,
                                   std::string(parser.get().method_string()));
        break;
      }
    }

    // A whole request is in: it is answered, never evicted.
    slot_state.busy();
    start = Clock::now();
    BeastRequest raw = parser.release();
    bool keep_alive = raw.keep_alive();
    unsigned version = raw.version();

    request.body = raw.body();
    Response response;
    if (parsed && beast::websocket::is_upgrade(raw)) {
      if (const WebSocketHandler* handler = app.find_websocket(request)) {
        // The connection belongs to the WebSocket route from here on.
        WebSocketUpgrade upgrade(stream, raw, request, client, registration);
        co_await (*handler)(upgrade);
        if (!upgrade.answered()) co_await upgrade.refuse("forbidden");
        co_await upgrade.finish();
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
    auto write_ec = co_await write_response(stream, response, version, keep_alive);
    log_access(client, request.method, request.raw_path, version, response.status, ms_since(start));
    if (write_ec || !keep_alive) break;
  }

  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace corvane::http
