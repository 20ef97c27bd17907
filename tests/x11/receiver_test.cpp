// The receiver on the X11 platform, driven as a phone drives it: a click
// and typed text reach an X client, and a frame of the screen view shows
// the root window's colour.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace beast = boost::beast;
using namespace std::chrono_literals;

// The control WebSocket, reading text and binary messages with a deadline.
class ControlSocket {
 public:
  bool connect(int port, const std::string& token) {
    auto& lowest = beast::get_lowest_layer(_ws);
    lowest.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(port)));
    beast::error_code ec;
    _ws.handshake("127.0.0.1:" + std::to_string(port), "/ws/control?token=" + token, ec);
    return !ec;
  }
  void send(const Json& message) {
    _ws.text(true);
    _ws.write(asio::buffer(message.dump()));
  }
  // The next binary message within `timeout`, skipping text.
  std::optional<std::string> next_frame(std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      beast::flat_buffer buffer;
      bool done = false;
      beast::error_code ec;
      _ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
      });
      _io.restart();
      _io.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now() + 1ms));
      if (!done || ec) return std::nullopt;
      if (!_ws.got_text()) return beast::buffers_to_string(buffer.data());
    }
    return std::nullopt;
  }

 private:
  asio::io_context _io;
  beast::websocket::stream<beast::tcp_stream> _ws{_io};
};

// The colour near the top left corner of a frame's JPEG (after its 16-byte
// header), away from the pointer drawn at the centre.
std::array<int, 3> corner_colour(const std::string& frame) {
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

class X11ReceiverTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    run_tool(display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
    // The user's XDG directories name their own downloads folder.
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    ProcessOptions options;
    options.env["CORVANE_PLATFORM"] = "x11";
    options.env["DISPLAY"] = display();
    options.env["HOME"] = home_.path().string();
    options.env["XDG_CONFIG_HOME"] = std::nullopt;
    receiver_ = std::make_unique<ReceiverProcess>(options);
    HttpClient http(receiver_->port());
    token_ = pair_device(http);
  }
  TempDir home_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::string token_;
};

TEST_F(X11ReceiverTest, PhoneInputReachesAnXClient) {
  Recorder recorder(display());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), token_));
  ws.send({{"t", "click"}, {"btn", "right"}});
  ws.send({{"t", "type"}, {"text", "ok ü😀"}});
  std::vector<std::string> lines = recorder.wait_lines(6);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("button 3 ", 0), 0u) << lines[0];
  EXPECT_EQ(recorder.wait_text(5), "ok ü😀");
}

TEST_F(X11ReceiverTest, StreamFrameShowsTheRootColour) {
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), token_));
  ws.send({{"t", "rd_start"}, {"zoom", 1}, {"quality", 90}, {"fps", 10}});
  std::optional<std::string> frame = ws.next_frame();
  ASSERT_TRUE(frame);
  ASSERT_GT(frame->size(), 16u);
  std::array<int, 3> colour = corner_colour(*frame);
  // JPEG keeps a flat colour within a step or two.
  EXPECT_NEAR(colour[0], 0x33, 4);
  EXPECT_NEAR(colour[1], 0x66, 4);
  EXPECT_NEAR(colour[2], 0xcc, 4);
}

class X11MonitorLockTest : public XvfbTest {};

TEST_F(X11MonitorLockTest, HoldsThePointerOnTheSecondXineramaHead) {
  auto xephyr = XServer::xephyr_xinerama(display(), {"1280x800", "1024x768"});
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = xephyr->display();
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver.port(), pair_device(http)));
  ws.send({{"t", "monitor_warp"}, {"index", 1}});
  ws.send({{"t", "monitor_lock"}, {"lock", true}, {"index", 1}});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(mouse_location(xephyr->display()), std::make_pair(1280 + 512, 384));
  // Hard to the left, towards the first head, in steps the coalescer sends.
  for (int i = 0; i < 40; ++i) {
    ws.send({{"t", "move"}, {"dx", -60}, {"dy", 0}});
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(300ms);
  auto [x, y] = mouse_location(xephyr->display());
  EXPECT_GE(x, 1280);
  EXPECT_LT(x, 1280 + 40);
  EXPECT_EQ(y, 384);
}

TEST_F(X11ReceiverTest, UploadsGoToTheXdgUserDirectories) {
  HttpClient http(receiver_->port());
  HeaderList auth = {{"Authorization", "Bearer " + token_}};
  auto listed = http.get("/api/upload/destinations", auth);
  ASSERT_EQ(listed.status, 200) << listed.body;
  std::vector<std::string> paths;
  Json reply = listed.json();
  for (const Json& d : reply["destinations"]) paths.push_back(d["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{(home_.path() / "Incoming" / "Corvane").string(),
                                             (home_.path() / "Desktop" / "Corvane").string(),
                                             (home_.path() / "Documents" / "Corvane").string()}));

  const std::string boundary = "b0undary";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\""
                     "\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" +
                     boundary + "--\r\n";
  HeaderList headers = auth;
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  auto stored = http.request("POST", "/api/upload", headers, body);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(read_file(home_.path() / "Incoming" / "Corvane" / "note.txt"), "hello");
}

}  // namespace
}  // namespace corvane::testing::x11
