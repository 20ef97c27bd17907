#pragma once
// The TCP stream under a WebSocket connection, able to hold back what is
// written for a while and send it together with the next write: several
// small messages then leave in one send instead of one each. Holding is
// switched on and off by the connection's write loop, which always ends a
// held run with a write of its own, so nothing stays held.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvane::http {

class GatheringStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit GatheringStream(next_layer_type next) : _next(std::move(next)) {}

  executor_type get_executor() noexcept { return _next.get_executor(); }
  next_layer_type& next_layer() noexcept { return _next; }
  const next_layer_type& next_layer() const noexcept { return _next; }

  // While on, writes are kept and complete at once; the first write after
  // it is switched off sends what was kept ahead of its own bytes.
  void hold(bool on) { _hold = on; }
  std::size_t held_bytes() const { return _held.size(); }

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return _next.async_read_some(buffers, std::forward<ReadToken>(token));
  }

  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBufferSequence& data) {
          const std::size_t size = boost::asio::buffer_size(data);
          auto executor = boost::asio::get_associated_executor(handler, get_executor());
          if (_hold) {
            for (auto b : boost::beast::buffers_range_ref(data)) {
              _held.append(static_cast<const char*>(b.data()), b.size());
            }
            boost::asio::post(executor, [h = std::move(handler), size]() mutable {
              std::move(h)(boost::system::error_code{}, size);
            });
            return;
          }
          if (_held.empty()) {
            _next.async_write_some(data, std::move(handler));
            return;
          }
          // What was held goes first, in the same send; the caller learns
          // only of its own bytes, all written.
          auto held = std::make_shared<std::string>(std::move(_held));
          _held.clear();
          std::vector<boost::asio::const_buffer> all{boost::asio::buffer(*held)};
          for (auto b : boost::beast::buffers_range_ref(data)) all.push_back(b);
          boost::asio::async_write(
              _next, all,
              boost::asio::bind_executor(
                  executor, [h = std::move(handler), held, size](boost::system::error_code ec,
                                                                 std::size_t) mutable {
                    std::move(h)(ec, ec ? 0 : size);
                  }));
        },
        token, buffers);
  }

 private:
  next_layer_type _next;
  bool _hold = false;
  std::string _held;
};

inline void teardown(boost::beast::role_type role, GatheringStream& stream,
                     boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringStream& stream,
                    TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace corvane::http
