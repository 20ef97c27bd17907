#pragma once
// A benchmark's phone: JSON over HTTP to the receiver on loopback, and the
// control WebSocket of a device paired through the pairing API.
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "receiver/json.hpp"

namespace corvane::bench {

using ControlSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// The reply's JSON body to one request.
inline Json http_json(boost::asio::io_context& io, int port, boost::beast::http::verb verb,
                      const std::string& target, const std::string& body = "") {
  namespace bhttp = boost::beast::http;
  boost::beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                static_cast<unsigned short>(port)));
  bhttp::request<bhttp::string_body> req{verb, target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  if (!body.empty()) {
    req.set(bhttp::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  bhttp::write(stream, req);
  boost::beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(stream, buffer, res);
  return Json::parse(res.body());
}

// Pairs a device named "Bench" and opens its control WebSocket on `ws`.
inline void open_control_socket(boost::asio::io_context& io, int port, ControlSocket& ws) {
  namespace bhttp = boost::beast::http;
  Json code = http_json(io, port, bhttp::verb::get, "/api/pair");
  Json paired = http_json(io, port, bhttp::verb::post, "/api/pair/confirm",
                          Json{{"code", code.at("code")}, {"device_name", "Bench"}}.dump());
  boost::beast::get_lowest_layer(ws).connect(boost::asio::ip::tcp::endpoint(
      boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  ws.handshake("127.0.0.1", "/ws/control?token=" + paired.at("token").get<std::string>());
}

}  // namespace corvane::bench
