// The desktop stream against the real receiver on the virtual desktop:
// rd_start's reply and frames, rd_stop, disconnects, a reader that stalls,
// rd_click in the journal, a capture monitor away from the origin, values
// beyond the stream's limits, taps mapped through their frame, and a stream
// that follows the pointer to another monitor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

// The control WebSocket, reading text and binary messages alike.
class StreamClient {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  bool connect(int port, const std::string& token) {
    auto& lowest = beast::get_lowest_layer(_ws);
    lowest.expires_after(10s);
    lowest.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(port)));
    beast::error_code ec;
    _ws.handshake("127.0.0.1:" + std::to_string(port), "/ws/control?token=" + token, ec);
    lowest.expires_never();
    return !ec;
  }

  void send(const Json& message) {
    _ws.text(true);
    _ws.write(asio::buffer(message.dump()));
  }

  // The next message; nullopt when none came in time or the connection ended.
  std::optional<Message> read(std::chrono::milliseconds timeout = 5s) {
    if (_closed) return std::nullopt;
    _buffer.clear();
    beast::error_code ec;
    bool done = false;
    _ws.async_read(_buffer, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    _io.restart();
    _io.run_for(timeout);
    if (!done) {
      beast::get_lowest_layer(_ws).socket().cancel();
      _io.restart();
      _io.run();
      _closed = true;  // a cancelled read leaves the stream unusable
      return std::nullopt;
    }
    if (ec) {
      _closed = true;
      return std::nullopt;
    }
    return Message{!_ws.got_text(), beast::buffers_to_string(_buffer.data())};
  }

  // Reads until a text message of type `t`; the binary frames read on the
  // way are added to `frames`.
  std::optional<Json> read_until(const std::string& t, std::vector<std::string>* frames = nullptr,
                                 std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = read(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now() + 1ms));
      if (!message) return std::nullopt;
      if (message->binary) {
        if (frames) frames->push_back(std::move(message->data));
        continue;
      }
      Json json = Json::parse(message->data);
      if (json.value("t", "") == t) return json;
    }
    return std::nullopt;
  }

  // The next `count` binary frames, skipping text.
  std::vector<std::string> frames(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::vector<std::string> out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      auto message = read(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now() + 1ms));
      if (!message) break;
      if (message->binary) out.push_back(std::move(message->data));
    }
    return out;
  }

  void close() {
    beast::error_code ec;
    _ws.close(websocket::close_code::normal, ec);
    _closed = true;
  }

 private:
  asio::io_context _io;
  websocket::stream<beast::tcp_stream> _ws{_io};
  beast::flat_buffer _buffer;
  bool _closed = false;
};

std::array<std::int32_t, 4> header_of(const std::string& frame) {
  std::array<std::int32_t, 4> fields{};
  for (std::size_t f = 0; f < 4; ++f) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(frame[f * 4 + b])) << (8 * b);
    }
    fields[f] = static_cast<std::int32_t>(v);
  }
  return fields;
}

struct JpegInfo {
  int width = 0, height = 0, subsampling = -1;
  bool decoded = false;
};

JpegInfo decode(const std::string& frame) {
  JpegInfo info;
  const auto* jpeg = reinterpret_cast<const unsigned char*>(frame.data()) + 16;
  auto size = static_cast<unsigned long>(frame.size() - 16);
  tjhandle handle = tjInitDecompress();
  int colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg, size, &info.width, &info.height, &info.subsampling,
                          &colorspace) == 0) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(info.width) * info.height * 3);
    info.decoded =
        tjDecompress2(handle, jpeg, size, rgb.data(), info.width, 0, info.height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  return info;
}

long rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

class StreamingTest : public ::testing::Test {
 protected:
  void start(const std::string& monitors = "", bool still = false) {
    journal_ = journal_dir_.path() / "journal.jsonl";
    ProcessOptions options;
    if (still) options.env["CORVANE_VIRTUAL_STILL"] = "1";
    options.env["CORVANE_VIRTUAL_JOURNAL"] = journal_.string();
    if (!monitors.empty()) options.env["CORVANE_VIRTUAL_MONITORS"] = monitors;
    receiver_ = std::make_unique<ReceiverProcess>(options);
    http_ = std::make_unique<HttpClient>(receiver_->port());
    ASSERT_TRUE(ws_.connect(receiver_->port(), pair_device(*http_)));
  }

  void TearDown() override {
    if (HasFailure() && receiver_) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  std::vector<Json> journal_lines() {
    std::vector<Json> lines;
    std::ifstream in(journal_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) lines.push_back(Json::parse(line));
    }
    return lines;
  }

  // Stops the stream and adds the frames still on their way to `frames`:
  // every frame posted before the stop is written before the pong that
  // follows it.
  void stop_stream(std::vector<std::string>& frames) {
    ws_.send({{"t", "rd_stop"}});
    ws_.send({{"t", "ping"}});
    EXPECT_TRUE(ws_.read_until("pong", &frames));
  }

  int receiver_pid() {
    // The receiver is the only child this fixture started.
    std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    int pid = 0;
    int last = 0;
    while (in >> pid) last = pid;
    return last;
  }

  TempDir journal_dir_;
  std::filesystem::path journal_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
  StreamClient ws_;
};

TEST_F(StreamingTest, StartAnswersTheScreenAndSendsFramesAtAboutTheRequestedRate) {
  start();
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"quality", 70}, {"fps", 15}, {"w", 390}, {"h", 700}});
  std::vector<std::string> early;
  auto config = ws_.read_until("rd_config", &early);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->dump(), R"({"t":"rd_config","screenW":1920,"screenH":1080,"maxFps":15})");
  EXPECT_TRUE(receiver_->wait_for_log("Desktop streamer started (zoom=2.0, quality=70, fps=15)"));

  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> frames = ws_.frames(30, 10s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(frames.size(), 30u);
  // 30 frames at 15 fps take about two seconds; generous bounds for a busy machine.
  EXPECT_GT(seconds, 1.2);
  EXPECT_LT(seconds, 6.0);
  for (const std::string& frame : frames) {
    ASSERT_GT(frame.size(), 16u);
    auto [x, y, w, h] = header_of(frame);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 1080);  // 960 x 700 / 390 limited by the screen
    EXPECT_EQ(y, 0);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 960);
  }
  JpegInfo jpeg = decode(frames.back());
  EXPECT_TRUE(jpeg.decoded);
  EXPECT_EQ(jpeg.width, 390);
  EXPECT_EQ(jpeg.height, 438);
  EXPECT_EQ(jpeg.subsampling, TJSAMP_444);
}

TEST_F(StreamingTest, StopAndDisconnectEachEndTheStream) {
  start();
  ws_.send({{"t", "rd_start"}, {"fps", 30}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  ASSERT_EQ(ws_.frames(3).size(), 3u);
  std::vector<std::string> frames;
  stop_stream(frames);
  // Nothing after the frames that were already on their way.
  std::this_thread::sleep_for(700ms);
  frames.clear();
  ws_.send({{"t", "ping"}});
  ASSERT_TRUE(ws_.read_until("pong", &frames));
  EXPECT_TRUE(frames.empty()) << frames.size() << " frames after the stop";
  EXPECT_EQ(count_of(receiver_->stderr_text(), "Desktop streamer stopped"), 1);

  // A second stream ended by a disconnect: one more stop, before the
  // session's summary.
  ws_.send({{"t", "rd_start"}, {"fps", 30}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  ASSERT_EQ(ws_.frames(2).size(), 2u);
  ws_.close();
  ASSERT_TRUE(receiver_->wait_for_log("Session telemetry: "));
  std::string log = receiver_->stderr_text();
  EXPECT_EQ(count_of(log, "Desktop streamer stopped"), 2);
  EXPECT_LT(log.rfind("Desktop streamer stopped"), log.find("Session telemetry: "));
}

TEST_F(StreamingTest, ARestartStopsTheRunningStreamFirst) {
  start();
  ws_.send({{"t", "rd_start"}, {"fps", 30}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  ws_.send({{"t", "rd_start"}, {"fps", 20}, {"zoom", 0}, {"quality", 500}});
  auto second = ws_.read_until("rd_config");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("maxFps"), 20);
  EXPECT_EQ(second->at("screenW"), 1920);  // known at once from the first stream
  EXPECT_TRUE(receiver_->wait_for_log("Desktop streamer started (zoom=1.0, quality=100, fps=20)"));
  std::string log = receiver_->stderr_text();
  EXPECT_EQ(count_of(log, "Desktop streamer stopped"), 1);
  auto frames = ws_.frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(header_of(frames.back())[2], 1920);  // zoom 1: the whole width
}

TEST_F(StreamingTest, AReaderThatStallsMakesCaptureSkipInsteadOfQueueing) {
  start();
  ws_.send(
      {{"t", "rd_start"}, {"zoom", 1}, {"fps", 60}, {"w", 1920}, {"h", 1080}, {"quality", 95}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  ASSERT_EQ(ws_.frames(5).size(), 5u);
  int pid = receiver_pid();
  ASSERT_GT(pid, 0);
  long before = rss_kib(pid);
  // Not reading for five seconds: at 60 fps that is 300 large frames.
  std::this_thread::sleep_for(5s);
  long after = rss_kib(pid);
  EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";
  EXPECT_EQ(count_of(receiver_->stderr_text(), "Desktop streamer stopped"), 0);
  // Reading again, the stream is still there.
  EXPECT_EQ(ws_.frames(20, 10s).size(), 20u);
}

TEST_F(StreamingTest, ClickMovesThePointerToTheTappedPointAndClicksOnce) {
  start();
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"fps", 30}});
  std::vector<std::string> frames;
  ASSERT_TRUE(ws_.read_until("rd_config", &frames));
  for (std::string& frame : ws_.frames(3)) frames.push_back(std::move(frame));
  stop_stream(frames);
  ASSERT_FALSE(frames.empty());
  // The stream's origin is where its last frame stood.
  auto [vp_x, vp_y, vp_w, vp_h] = header_of(frames.back());

  ws_.send({{"t", "rd_click"}, {"x", 0.5}, {"y", 0.5}});
  ws_.send({{"t", "ping"}});
  ASSERT_TRUE(ws_.read_until("pong"));
  std::vector<Json> lines = journal_lines();
  ASSERT_GE(lines.size(), 2u);
  const Json& moved = lines[lines.size() - 2];
  const Json& clicked = lines.back();
  EXPECT_EQ(moved.at("call"), "set_cursor_pos");
  // Horizontal extent 1920 / 2, vertical 1080 / 2 from the stream's origin.
  EXPECT_EQ(moved.at("x"), vp_x + 480);
  EXPECT_EQ(moved.at("y"), vp_y + 270);
  EXPECT_EQ(clicked.at("call"), "send_input");
  ASSERT_EQ(clicked.at("inputs").size(), 2u);
  EXPECT_EQ(clicked.at("inputs")[0].at("flags"), 0x0002);  // left down
  EXPECT_EQ(clicked.at("inputs")[1].at("flags"), 0x0004);  // left up
  (void)vp_w;
  (void)vp_h;
}

TEST_F(StreamingTest, ACaptureMonitorRightOfTheOriginFollowsThePointerAndMapsTaps) {
  // The first monitor, which the stream shows, lies right of the second.
  start("1920x1080+1920+0,1280x1024+0+0");
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"fps", 30}});
  auto config = ws_.read_until("rd_config");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->at("screenW"), 1920);
  EXPECT_EQ(config->at("screenH"), 1080);
  // The pointer starts at the monitor's centre, (2880, 540): the viewport
  // glides to 480 on the monitor, as on a monitor at the origin.
  auto frames = ws_.frames(25, 10s);
  ASSERT_EQ(frames.size(), 25u);
  auto [vp_x, vp_y, vp_w, vp_h] = header_of(frames.back());
  EXPECT_EQ(vp_w, 960);
  EXPECT_EQ(vp_h, 1080);
  EXPECT_EQ(vp_y, 0);
  EXPECT_GE(vp_x, 470);
  EXPECT_LE(vp_x, 480);

  stop_stream(frames);
  vp_x = header_of(frames.back())[0];
  ws_.send({{"t", "rd_dblclick"}, {"x", 0.25}, {"y", 0.75}, {"btn", "right"}});
  ws_.send({{"t", "ping"}});
  ASSERT_TRUE(ws_.read_until("pong"));
  std::vector<Json> lines = journal_lines();
  ASSERT_GE(lines.size(), 2u);
  const Json& moved = lines[lines.size() - 2];
  EXPECT_EQ(moved.at("call"), "set_cursor_pos");
  EXPECT_EQ(moved.at("x"), 1920 + vp_x + 240);
  EXPECT_EQ(moved.at("y"), 405);
  EXPECT_EQ(moved.at("pointer"), (Json{{"x", 1920 + vp_x + 240}, {"y", 405}}));
  const Json& clicked = lines.back();
  ASSERT_EQ(clicked.at("inputs").size(), 4u);  // right down, up, down, up
  EXPECT_EQ(clicked.at("inputs")[0].at("flags"), 0x0008);
}

TEST_F(StreamingTest, FpsAndZoomBeyondTheLimitsAreBroughtIn) {
  start();
  ws_.send({{"t", "rd_start"}, {"fps", 1e12}, {"zoom", 1e-9}, {"w", 390}, {"h", 700}});
  auto config = ws_.read_until("rd_config");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->at("maxFps"), 60);
  auto t0 = std::chrono::steady_clock::now();
  auto frames = ws_.frames(60, 10s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(frames.size(), 60u);
  // Paced: 60 frames take about a second (unpaced, a quarter of that).
  EXPECT_GT(seconds, 0.7);
  // Zoom 1: the whole width, never a viewport wider than the screen.
  EXPECT_EQ(header_of(frames.back())[2], 1920);
  EXPECT_EQ(header_of(frames.back())[3], 1080);
}

TEST_F(StreamingTest, ATapWithItsFramesHeaderMapsThroughThatFrame) {
  start("1920x1080+1920+0,1280x1024+0+0");
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"fps", 30}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  auto frames = ws_.frames(2);
  ASSERT_EQ(frames.size(), 2u);
  stop_stream(frames);  // the origin stays where it stood, at the top
  // The zoom changed since that frame: the frame still decides.
  ws_.send({{"t", "rd_zoom"}, {"zoom", 4}});
  ws_.send({{"t", "rd_click"},
            {"x", 0.25},
            {"y", 0.75},
            {"vp_x", 100},
            {"vp_y", 20},
            {"vp_w", 960},
            {"vp_h", 800}});
  // Without the header: the viewport and zoom of the moment, as before.
  ws_.send({{"t", "rd_click"}, {"x", 0}, {"y", 0.5}, {"vp_x", 100}});
  ws_.send({{"t", "ping"}});
  ASSERT_TRUE(ws_.read_until("pong"));
  std::vector<Json> moves;
  for (const Json& line : journal_lines()) {
    if (line.at("call") == "set_cursor_pos") moves.push_back(line);
  }
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].at("x"), 1920 + 100 + 240);
  EXPECT_EQ(moves[0].at("y"), 20 + 600);
  EXPECT_EQ(moves[1].at("y"), 135);  // 0.5 x 1080 / 4 from the origin at the top
}

TEST_F(StreamingTest, FollowingThePointerSendsANewConfigForItsMonitor) {
  start("1920x1080+0+0,1280x1024+1920+0");
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"fps", 30}, {"follow_pointer", true}});
  auto config = ws_.read_until("rd_config");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->at("screenW"), 1920);
  ASSERT_EQ(ws_.frames(2).size(), 2u);
  ws_.send({{"t", "monitor_warp"}, {"index", 1}});  // the centre of the second, (2560, 512)
  std::vector<std::string> before;
  auto second = ws_.read_until("rd_config", &before);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->dump(), R"({"t":"rd_config","screenW":1280,"screenH":1024,"maxFps":30})");
  auto frames = ws_.frames(2);
  ASSERT_EQ(frames.size(), 2u);
  // The viewport starts on the pointer: 640 wide around x 640 of the monitor.
  EXPECT_EQ(header_of(frames[0]), (std::array<std::int32_t, 4>{320, 0, 640, 1024}));
  std::vector<std::string> rest;
  stop_stream(rest);
  ws_.send({{"t", "rd_click"},
            {"x", 0.5},
            {"y", 0.5},
            {"vp_x", 320},
            {"vp_y", 0},
            {"vp_w", 640},
            {"vp_h", 1024}});
  ws_.send({{"t", "ping"}});
  ASSERT_TRUE(ws_.read_until("pong"));
  std::vector<Json> lines = journal_lines();
  const Json& moved = lines[lines.size() - 2];
  EXPECT_EQ(moved.at("call"), "set_cursor_pos");
  EXPECT_EQ(moved.at("x"), 1920 + 320 + 320);
  EXPECT_EQ(moved.at("y"), 512);
}

// The frames that arrive within `window`, each with its arrival time.
struct TimedFrame {
  std::chrono::steady_clock::time_point at;
  std::array<std::int32_t, 4> header;
  std::string bytes;
};

// The frames that arrive within `window`, each with its arrival time. The
// stream is polled with pings, so no read is left to time out.
std::vector<TimedFrame> frames_within(StreamClient& ws, std::chrono::milliseconds window) {
  std::vector<TimedFrame> out;
  auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    ws.send({{"t", "ping"}});
    while (true) {
      auto message = ws.read(5s);
      if (!message) return out;
      if (!message->binary) {
        if (Json::parse(message->data).value("t", "") == "pong") break;
        continue;
      }
      out.push_back({std::chrono::steady_clock::now(), header_of(message->data), message->data});
    }
    std::this_thread::sleep_for(40ms);
  }
  return out;
}

TEST_F(StreamingTest, AStillScreenSendsOnlyKeepAliveFramesAndAChangeShowsAtOnce) {
  start("", /*still=*/true);
  ws_.send({{"t", "rd_start"}, {"zoom", 2}, {"fps", 30}, {"w", 390}, {"h", 700}});
  ASSERT_TRUE(ws_.read_until("rd_config"));
  // The view glides onto the pointer, then nothing on the screen changes.
  std::vector<TimedFrame> frames = frames_within(ws_, 5500ms);
  ASSERT_FALSE(frames.empty());
  std::size_t settled = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].header != frames[i - 1].header) settled = i;
  }
  const auto window_end = std::chrono::steady_clock::now();
  const double since_settled =
      std::chrono::duration<double>(window_end - frames[settled].at).count();
  ASSERT_GT(since_settled, 2.5) << "the glide took most of the window";
  const std::size_t after = frames.size() - 1 - settled;
  EXPECT_LE(static_cast<double>(after), since_settled + 1.0)
      << after << " frames in " << since_settled << " s of a still screen";
  // The same picture each time: a keep-alive repeats the last frame.
  if (after > 0) EXPECT_EQ(frames.back().bytes, frames[settled].bytes);

  // The pointer moves: a frame follows at once, not at the next keep-alive.
  const auto moved_at = std::chrono::steady_clock::now();
  ws_.send({{"t", "move"}, {"dx", 40}, {"dy", 0}});
  std::vector<std::string> next = ws_.frames(1, 3s);
  ASSERT_EQ(next.size(), 1u);
  const auto waited = std::chrono::steady_clock::now() - moved_at;
  EXPECT_LT(waited, 1s) << "the change waited for a keep-alive";
  EXPECT_NE(next[0], frames.back().bytes);
}

}  // namespace
}  // namespace corvane::testing
