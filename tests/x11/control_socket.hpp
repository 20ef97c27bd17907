#pragma once
// The phone's control WebSocket for the X11 end-to-end tests: messages
// sent as JSON, frames and text replies read with a deadline, the close
// code kept when the receiver closes.
#include <turbojpeg.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "receiver/json.hpp"

namespace corvane::testing::x11 {

class ControlSocket {
 public:
  bool connect(int port, const std::string& token) {
    namespace asio = boost::asio;
    auto& lowest = boost::beast::get_lowest_layer(_ws);
    lowest.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(port)));
    boost::beast::error_code ec;
    _ws.handshake("127.0.0.1:" + std::to_string(port), "/ws/control?token=" + token, ec);
    return !ec;
  }
  void send(const Json& message) {
    _ws.text(true);
    _ws.write(boost::asio::buffer(message.dump()));
  }
  // The next binary message within `timeout`; text messages read on the way
  // are kept (texts()).
  std::optional<std::string> next_frame(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_one(deadline)) {
      if (!_last_text) return _last;
    }
    return std::nullopt;
  }
  // Reads until the receiver closes the connection or `timeout` passes; the
  // close code, nullopt when it did not close.
  std::optional<int> wait_close(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_one(deadline)) {
    }
    return _close_code;
  }
  const std::vector<Json>& texts() const { return _texts; }

 private:
  // One message into _last; false on a deadline, an error or a close.
  bool read_one(std::chrono::steady_clock::time_point deadline) {
    if (_closed) return false;
    if (!_reading) {
      _reading = true;
      _done = false;
      _buffer.clear();
      _ws.async_read(_buffer, [this](boost::beast::error_code e, std::size_t) {
        _ec = e;
        _done = true;
      });
    }
    while (!_done && std::chrono::steady_clock::now() < deadline) {
      _io.restart();
      _io.run_for(std::chrono::milliseconds(20));
    }
    if (!_done) return false;
    _reading = false;
    if (_ec) {
      _closed = true;
      if (_ec == boost::beast::websocket::error::closed) _close_code = _ws.reason().code;
      return false;
    }
    _last = boost::beast::buffers_to_string(_buffer.data());
    _last_text = _ws.got_text();
    if (_last_text) _texts.push_back(Json::parse(_last, nullptr, false));
    return true;
  }

  boost::asio::io_context _io;
  boost::beast::websocket::stream<boost::beast::tcp_stream> _ws{_io};
  boost::beast::flat_buffer _buffer;
  bool _reading = false;
  bool _done = false;
  bool _closed = false;
  boost::beast::error_code _ec;
  std::string _last;
  bool _last_text = false;
  std::vector<Json> _texts;
  std::optional<int> _close_code;
};

// The colour near the top left corner of a frame's JPEG (after its 16-byte
// header), away from the pointer drawn at the centre; {-1, -1, -1} when
// it does not decode.
inline std::array<int, 3> corner_colour(const std::string& frame) {
  const auto* jpeg = reinterpret_cast<const unsigned char*>(frame.data()) + 16;
  auto size = static_cast<unsigned long>(frame.size() - 16);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  std::array<int, 3> colour{-1, -1, -1};
  if (tjDecompressHeader3(handle, jpeg, size, &width, &height, &subsampling, &colourspace) == 0) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    if (tjDecompress2(handle, jpeg, size, rgb.data(), width, 0, height, TJPF_RGB, 0) == 0) {
      const unsigned char* p = &rgb[(static_cast<std::size_t>(height / 8) * width + width / 8) * 3];
      colour = {p[0], p[1], p[2]};
    }
  }
  tjDestroy(handle);
  return colour;
}

}  // namespace corvane::testing::x11
