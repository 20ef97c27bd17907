// The desktop stream's messages: rd_start, rd_stop, rd_zoom, rd_click and
// rd_dblclick, each handed to the desktop streamer.
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/input/input_driver.hpp"
#include "receiver/server/http/websocket.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

// How long rd_start waits for a first capture thread to report the screen.
constexpr std::chrono::milliseconds SCREEN_SIZE_WAIT{200};

// A number member as an integer, a fraction truncated toward zero (and a
// value beyond the int range saturated). A value that is not a finite number
// cannot be converted.
int integer_member(const Json& message, std::string_view key, int fallback) {
  double value = wire::number_member(message, key, fallback);
  if (!std::isfinite(value)) throw wire::TypeError(std::string(key) + " must be a finite number");
  return desktop::truncate_to_int32(value);
}

// `btn` as the core button messages read it.
std::string button_member(const Json& message) {
  Json btn = wire::member_or(message, "btn", "left");
  if (btn.is_string()) return btn.get<std::string>();
  if (btn.is_array() || btn.is_object()) throw wire::TypeError("btn must be a button name");
  return "left";
}

Json rd_config(int width, int height, int fps) {
  Json reply;
  reply["t"] = "rd_config";
  reply["screenW"] = width;
  reply["screenH"] = height;
  reply["maxFps"] = fps;
  return reply;
}

// Sends each frame as one binary message. The connection is held weakly:
// frames posted before a stop still go out while the session lives, and a
// frame whose send fails (or finds the connection gone) stops the stream.
desktop::FrameSender make_frame_sender(const std::shared_ptr<http::WebSocketConnection>& connection,
                                       desktop::DesktopStreamer& streamer) {
  std::weak_ptr<http::WebSocketConnection> weak = connection;
  return [weak, &streamer](std::string frame, desktop::SendDone done) {
    std::shared_ptr<http::WebSocketConnection> live = weak.lock();
    if (!live) {
      streamer.stop();
      done();
      return;
    }
    live->send_binary(std::move(frame), [&streamer, done = std::move(done)](bool sent) {
      if (!sent) streamer.stop();
      done();
    });
  };
}

// Tells the phone the new capture monitor's size, as the rd_start reply
// does, whenever the stream's capture monitor changes.
desktop::MonitorChanged make_monitor_notice(
    const std::shared_ptr<http::WebSocketConnection>& connection, int fps) {
  std::weak_ptr<http::WebSocketConnection> weak = connection;
  return [weak, fps](int width, int height) {
    std::shared_ptr<http::WebSocketConnection> live = weak.lock();
    if (!live) return;
    live->send_text(rd_config(width, height, fps).dump());
  };
}

asio::awaitable<void> on_rd_start(ControlSession& session, const Json& message) {
  desktop::DesktopStreamer& streamer = session.context().desktop_streamer;
  if (streamer.is_running()) streamer.stop();

  desktop::StreamConfig config;
  config.zoom = wire::number_member(message, "zoom", 2.0);
  config.quality = integer_member(message, "quality", desktop::DEFAULT_STREAM_QUALITY);
  config.fps = integer_member(message, "fps", desktop::DEFAULT_FPS);
  config.phone_w = integer_member(message, "w", desktop::DEFAULT_PHONE_W);
  config.phone_h = integer_member(message, "h", desktop::DEFAULT_PHONE_H);
  config.follow_pointer = !wire::is_empty(wire::member_or(message, "follow_pointer", false));
  config.budget_kbps = integer_member(message, "budget_kbps", desktop::DEFAULT_STREAM_BUDGET_KBPS);
  config = desktop::within_stream_limits(config);

  streamer.start(config, make_frame_sender(session.connection(), streamer), session.context().loop,
                 make_monitor_notice(session.connection(), config.fps));

  std::pair<int, int> size = streamer.screen_size();
  if (size.first == 0) {
    // Only before the first stream of the process: give its capture thread
    // a moment to report, without holding up the event loop.
    asio::steady_timer timer(co_await asio::this_coro::executor, SCREEN_SIZE_WAIT);
    co_await timer.async_wait(asio::use_awaitable);
    size = streamer.screen_size();
  }
  // maxFps is the rate the stream runs at, after the limits.
  session.send(rd_config(size.first, size.second, config.fps));
}

asio::awaitable<void> on_rd_stop(ControlSession& session, const Json&) {
  session.context().desktop_streamer.stop();
  co_return;
}

asio::awaitable<void> on_rd_zoom(ControlSession& session, const Json& message) {
  session.context().desktop_streamer.update_zoom(wire::number_member(message, "zoom", 2.0));
  co_return;
}

// The header of the frame under the finger, sent with a tap as vp_x, vp_y,
// vp_w and vp_h; without all four the tap maps through the viewport of the
// moment it arrives.
std::optional<desktop::FrameRect> frame_members(const Json& message) {
  for (const char* key : {"vp_x", "vp_y", "vp_w", "vp_h"}) {
    if (wire::find_member(message, key) == nullptr) return std::nullopt;
  }
  return desktop::FrameRect{integer_member(message, "vp_x", 0), integer_member(message, "vp_y", 0),
                            integer_member(message, "vp_w", 0), integer_member(message, "vp_h", 0)};
}

using ButtonAction = void (input::InputDriver::*)(const std::string&);

MessageHandler tap_handler(ButtonAction action) {
  return [action](ControlSession& session, const Json& message) -> asio::awaitable<void> {
    double x = wire::number_member(message, "x", 0.5);
    double y = wire::number_member(message, "y", 0.5);
    std::string button = button_member(message);
    std::optional<desktop::FrameRect> frame = frame_members(message);
    try {
      if (frame) {
        session.context().desktop_streamer.move_to_tap(*frame, x, y);
      } else {
        session.context().desktop_streamer.move_to_tap(x, y);
      }
    } catch (const std::invalid_argument&) {
      // A fraction so large that the point is beyond any number: the
      // phone's value, named by the larger of the two.
      const bool is_x = std::abs(x) >= std::abs(y);
      throw wire::TypeError(std::string(is_x ? "x" : "y") +
                            " must map to a point on the screen, not " + Json(is_x ? x : y).dump());
    }
    (session.driver().*action)(button);
    co_return;
  };
}

}  // namespace

void register_stream_handlers(HandlerTable& table) {
  table.add("rd_start", on_rd_start);
  table.add("rd_stop", on_rd_stop);
  table.add("rd_zoom", on_rd_zoom);
  table.add("rd_click", tap_handler(&input::InputDriver::click));
  table.add("rd_dblclick", tap_handler(&input::InputDriver::double_click));
}

}  // namespace corvane::server::ws
