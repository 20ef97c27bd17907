#pragma once
// A benchmark's phone: the control WebSocket of a device paired through the
// pairing API.
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/loopback.hpp"

namespace corvane::bench {

using ControlSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Pairs a device named "Bench" and opens its control WebSocket on `ws`.
inline void open_control_socket(boost::asio::io_context&, int port, ControlSocket& ws) {
  const std::string token = pair_device(port, "Bench");
  boost::beast::get_lowest_layer(ws).connect(boost::asio::ip::tcp::endpoint(
      boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  ws.handshake("127.0.0.1", "/ws/control?token=" + token);
}

}  // namespace corvane::bench
