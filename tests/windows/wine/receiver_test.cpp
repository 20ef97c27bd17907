// corvane.exe --headless under Wine, driven from Linux over loopback HTTP,
// WebSocket and UDP: pairing keeps devices.json in the Wine user's local
// application data folder; a control session moves the X pointer, clicks
// and types into a window that reports what it received; the desktop stream
// shows the X screen; discovery answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
using ::testing::HasSubstr;
using ::testing::Not;
using udp = asio::ip::udp;

int free_udp_port() {
  asio::io_context io;
  udp::socket socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return socket.local_endpoint().port();
}

// The control WebSocket with its binary frames: the next message, text or
// binary, or nullopt after the timeout.
class StreamReader {
 public:
  bool connect(int port, const std::string& token) {
    auto& tcp = beast::get_lowest_layer(_ws);
    tcp.expires_after(std::chrono::seconds(10));
    tcp.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    beast::error_code ec;
    _ws.handshake("127.0.0.1", "/ws/control?token=" + token, ec);
    tcp.expires_never();
    return !ec;
  }
  void send(const Json& message) { _ws.write(asio::buffer(message.dump())); }
  std::optional<std::pair<bool, std::string>> read(std::chrono::milliseconds timeout) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    bool done = false;
    _ws.async_read(buffer, [&](beast::error_code e, std::size_t) { ec = e, done = true; });
    _io.restart();
    _io.run_for(timeout);
    if (!done || ec) return std::nullopt;  // the stream is not used after a timeout
    return std::make_pair(!_ws.got_text(), beast::buffers_to_string(buffer.data()));
  }

 private:
  asio::io_context _io;
  beast::websocket::stream<beast::tcp_stream> _ws{_io};
};

struct Rgb {
  int r, g, b;
};

// The frame's JPEG (after the 16-byte viewport header) decoded; the pixel at
// x,y and the picture's size.
std::optional<std::pair<Rgb, std::pair<int, int>>> frame_pixel(const std::string& frame, int x,
                                                               int y) {
  if (frame.size() <= 16) return std::nullopt;
  auto* jpeg = reinterpret_cast<const unsigned char*>(frame.data() + 16);
  unsigned long size = static_cast<unsigned long>(frame.size() - 16);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  std::optional<std::pair<Rgb, std::pair<int, int>>> result;
  if (tjDecompressHeader3(handle, jpeg, size, &width, &height, &subsampling, &colourspace) == 0 &&
      x < width && y < height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    if (tjDecompress2(handle, jpeg, size, rgb.data(), width, 0, height, TJPF_RGB, 0) == 0) {
      const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      result = std::make_pair(Rgb{p[0], p[1], p[2]}, std::make_pair(width, height));
    }
  }
  tjDestroy(handle);
  return result;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ReceiverUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    data_dir_ = stage_->local_app_data() / "Corvane";
    ASSERT_FALSE(data_dir_.parent_path().empty()) << "the prefix has no user folder";
    fs::remove_all(data_dir_);
    start_receiver();
  }

  void start_receiver() {
    auto options =
        wine_program(*stage_, windows_program("corvane.exe"), {"--headless"}, stage_->display());
    options.env["CORVANE_DISCOVERY_PORT"] = std::to_string(discovery_port_);
    receiver_ = std::make_unique<ReceiverProcess>(options, /*wait_listening=*/false);
    ASSERT_TRUE(receiver_->wait_for_log("Server listening on", std::chrono::seconds(60)))
        << receiver_->stdout_text() << receiver_->stderr_text();
    http_ = std::make_unique<HttpClient>(receiver_->port());
  }

  void TearDown() override {
    if (HasFailure() && receiver_) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  std::optional<Stage> stage_;
  int discovery_port_ = free_udp_port();
  fs::path data_dir_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(ReceiverUnderWine, PairingKeepsTheDeviceInLocalAppData) {
  EXPECT_THAT(receiver_->stdout_text(), HasSubstr("Pairing code: "));
  std::string token = pair_device(*http_, "Wine Phone");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(http_->get("/api/devices", bearer(token)).status, 200);

  fs::path devices = data_dir_ / "devices.json";
  ASSERT_TRUE(fs::is_regular_file(devices)) << devices;
  std::string text = read_file(devices);
  Json json = Json::parse(text);
  EXPECT_THAT(json.dump(), HasSubstr("\"Wine Phone\""));
  EXPECT_THAT(text, Not(HasSubstr(token)));  // only its digest is kept
}

// The embedded manifest makes the process per-monitor DPI aware, so that
// pointer and capture coordinates are physical pixels at any scaling. Wine
// has no separate v2 context (and makes every process per-monitor aware),
// so the loader's reading of the manifest is checked as well.
TEST_F(ReceiverUnderWine, RunsPerMonitorDpiAware) {
  EXPECT_THAT(receiver_->stderr_text(),
              ::testing::ContainsRegex("DPI awareness: per_monitor(_v2)? \\(manifest: "
                                       "PerMonitorV2, PerMonitor\\)"));
}

// The listener holds its port exclusively: a second receiver on the same
// port fails to start and the first one goes on answering.
TEST_F(ReceiverUnderWine, SecondReceiverOnTheSamePortIsRefused) {
  // Another data folder (the same one would be refused before the port).
  // Wine sets LOCALAPPDATA from the user's profile when it starts a program
  // from Linux, so cmd sets it for the receiver it starts.
  TempDir other;
  const std::string program = windows_program("corvane.exe").string();
  auto options = wine_program(
      *stage_, "cmd",
      {"/c", "set LOCALAPPDATA=Z:" + other.path().string() + "&& Z:" + program + " --headless"},
      stage_->display());
  options.env["CORVANE_PORT"] = std::to_string(receiver_->port());
  options.env["CORVANE_DISCOVERY_PORT"] = std::to_string(free_udp_port());
  ReceiverProcess second(options, /*wait_listening=*/false);
  auto status = second.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(status) << second.stderr_text();
  EXPECT_NE(*status, 0);
  EXPECT_THAT(second.stderr_text(), HasSubstr("cannot listen"));
  EXPECT_EQ(http_->get("/api/status").status, 200);
}

TEST_F(ReceiverUnderWine, ControlSessionMovesClicksAndTypesIntoAWindow) {
  ReceiverProcess witness(wine_program(*stage_, windows_program("tests/windows/input_witness.exe"),
                                       {}, stage_->display()),
                          /*wait_listening=*/false);
  ASSERT_TRUE(wait_until([&] { return witness.stdout_text().find("ready ") != std::string::npos; },
                         std::chrono::seconds(60)))
      << witness.stdout_text() << witness.stderr_text();
  // The witness put the pointer at 400,350, inside its window.
  ASSERT_EQ(x_pointer(stage_->display()), std::make_pair(400, 350));

  std::string token = pair_device(*http_);
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), "/ws/control?token=" + token)) << ws.refused_status();

  ws.send_json({{"t", "move"}, {"dx", 30}, {"dy", 20}});
  std::optional<std::pair<int, int>> moved;
  EXPECT_TRUE(wait_until(
      [&] {
        moved = x_pointer(stage_->display());
        return moved && moved->first > 400 && moved->second > 350;
      },
      std::chrono::seconds(5)))
      << "X pointer at " << (moved ? moved->first : -1) << "," << (moved ? moved->second : -1);

  ws.send_json({{"t", "click"}, {"btn", "left"}});
  EXPECT_TRUE(
      wait_until([&] { return witness.stdout_text().find("click left ") != std::string::npos; },
                 std::chrono::seconds(5)))
      << witness.stdout_text();

  const std::string typed = "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Hi é€😀"
  ws.send_json({{"t", "type"}, {"text", typed}});
  EXPECT_TRUE(wait_until(
      [&] { return witness.stdout_text().find("text " + typed + "\n") != std::string::npos; },
      std::chrono::seconds(5)))
      << witness.stdout_text();
  ws.close();
  witness.kill();
}

// A drag with Shift held, then the phone's connection drops: the system's
// key state shows both let go once the session has ended.
TEST_F(ReceiverUnderWine, ADroppedPhoneLeavesNothingHeld) {
  ReceiverProcess witness(wine_program(*stage_, windows_program("tests/windows/input_witness.exe"),
                                       {}, stage_->display()),
                          /*wait_listening=*/false);
  auto reported = [&](const std::string& line, std::size_t from = 0) {
    return witness.stdout_text().find("\n" + line + "\n", from);
  };
  ASSERT_TRUE(wait_until([&] { return reported("held none") != std::string::npos; },
                         std::chrono::seconds(60)))
      << witness.stdout_text() << witness.stderr_text();
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), "/ws/control?token=" + pair_device(*http_)));
  // A click first activates the witness (the pointer is over it), so that
  // the keyboard reaches it whatever window was in front before.
  ws.send_json({{"t", "click"}});
  ASSERT_TRUE(
      wait_until([&] { return witness.stdout_text().find("\nclick left ") != std::string::npos; },
                 std::chrono::seconds(10)))
      << witness.stdout_text();
  ws.send_json({{"t", "btndown"}, {"btn", "left"}});
  ws.send_json({{"t", "keydown"}, {"key", "shift"}});
  ws.send_json({{"t", "move"}, {"dx", 25}, {"dy", 5}});
  std::size_t held = std::string::npos;
  auto both_held = [&] { return (held = reported("held left shift")) != std::string::npos; };
  // Wine takes the modifier state over from the X server when the focus
  // changes, and the click's focus change can arrive after the Shift press
  // and undo it in Wine's books. Pressing it again is what a user would see
  // as holding it: the session counts a held key once.
  if (!wait_until(both_held, std::chrono::seconds(3))) {
    ws.send_json({{"t", "keydown"}, {"key", "shift"}});
  }
  EXPECT_TRUE(wait_until(both_held, std::chrono::seconds(10))) << witness.stdout_text();
  ws.drop();
  EXPECT_TRUE(receiver_->wait_for_log("Session telemetry: ", std::chrono::seconds(20)));
  EXPECT_TRUE(wait_until(
      [&] { return held != std::string::npos && reported("held none", held) != std::string::npos; },
      std::chrono::seconds(10)))
      << witness.stdout_text();
  witness.kill();
}

TEST_F(ReceiverUnderWine, DesktopStreamShowsTheXScreen) {
  StreamReader ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), pair_device(*http_)));
  ws.send({{"t", "rd_start"}, {"zoom", 1}, {"quality", 90}, {"fps", 10}, {"w", 400}, {"h", 300}});
  std::optional<Json> config;
  std::vector<std::string> frames;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (frames.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    auto message = ws.read(std::chrono::seconds(10));
    if (!message) break;
    if (message->first) {
      frames.push_back(message->second);
    } else if (Json::parse(message->second).value("t", "") == "rd_config") {
      config = Json::parse(message->second);
    }
  }
  ASSERT_TRUE(config) << receiver_->stderr_text();
  EXPECT_EQ(config->at("screenW"), 1920);
  EXPECT_EQ(config->at("screenH"), 1080);
  ASSERT_EQ(frames.size(), 3u) << receiver_->stderr_text();
  // The corner of the view farthest from the pointer (which the stream
  // draws in) shows the colour the stage painted the root window in.
  std::int32_t view[4];  // x, y, width, height on the screen, little-endian
  std::memcpy(view, frames.back().data(), sizeof view);
  auto pointer = x_pointer(stage_->display());
  ASSERT_TRUE(pointer);
  auto size = frame_pixel(frames.back(), 0, 0);
  ASSERT_TRUE(size) << "the frame does not decode";
  auto [width, height] = size->second;
  EXPECT_EQ(width, 400);
  bool pointer_left = (pointer->first - view[0]) * 2 < view[2];
  bool pointer_top = (pointer->second - view[1]) * 2 < view[3];
  auto pixel =
      frame_pixel(frames.back(), pointer_left ? width - 4 : 3, pointer_top ? height - 4 : 3);
  ASSERT_TRUE(pixel);
  Rgb root{};
  ASSERT_EQ(std::sscanf(stage_->env.at("CORVANE_TEST_ROOT_COLOUR").c_str(), "%d,%d,%d", &root.r,
                        &root.g, &root.b),
            3);
  EXPECT_NEAR(pixel->first.r, root.r, 6);
  EXPECT_NEAR(pixel->first.g, root.g, 6);
  EXPECT_NEAR(pixel->first.b, root.b, 6);
}

// The clipboard between the phone and Windows, read and written on the X
// side with xclip (Wine bridges its clipboard to the X CLIPBOARD selection):
// the phone's text, a secret that still pastes but is not read back, and a
// Linux program's copy read by the phone once PC to phone is allowed.
TEST_F(ReceiverUnderWine, ClipboardCrossesBetweenThePhoneAndTheXClipboard) {
  receiver_.reset();
  fs::create_directories(data_dir_);
  std::ofstream(data_dir_ / "settings.json") << R"({"clipboard": {"pc_to_phone": true}})";
  ASSERT_NO_FATAL_FAILURE(start_receiver());
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), "/ws/control?token=" + pair_device(*http_)));
  const std::string display = stage_->display();
  auto x_clipboard = [&](const std::string& target) {
    return run_tool(CORVANE_XCLIP, {"-o", "-selection", "clipboard", "-t", target},
                    {{"DISPLAY", display}});
  };
  auto exchange = [&](const Json& message) {
    ws.send_json(message);
    return ws.read_json(std::chrono::seconds(10)).value_or(Json());
  };

  const std::string text = "Wine \xE2\x9C\x93 from the phone";
  EXPECT_EQ(exchange({{"t", "clipboard_set"}, {"text", text}}).at("t"), "clipboard_set_ack");
  std::pair<int, std::string> seen;
  EXPECT_TRUE(wait_until(
      [&] {
        seen = x_clipboard("UTF8_STRING");
        return seen.second == text;
      },
      std::chrono::seconds(5)))
      << seen.second;
  EXPECT_EQ(exchange({{"t", "clipboard_get"}}), (Json{{"t", "clipboard"}, {"text", text}}));

  EXPECT_EQ(exchange({{"t", "clipboard_set"}, {"text", "s3cret"}, {"sensitive", true}}).at("t"),
            "clipboard_set_ack");
  EXPECT_TRUE(wait_until([&] { return x_clipboard("UTF8_STRING").second == "s3cret"; },
                         std::chrono::seconds(5)));
  // Wine offers the Windows formats on the X side by their names.
  const std::string targets = x_clipboard("TARGETS").second;
  for (const char* marker : {"Corvane.Clipboard", "ExcludeClipboardContentFromMonitorProcessing",
                             "CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"}) {
    EXPECT_THAT(targets, HasSubstr(std::string(marker) + "\n"));
  }
  EXPECT_EQ(exchange({{"t", "clipboard_get"}}), (Json{{"t", "clipboard"}, {"withheld", true}}));

  TempDir dir;
  std::ofstream(dir.path() / "in.txt", std::ios::binary) << "copied on Linux \xC3\xA9";
  ASSERT_EQ(run_tool(CORVANE_XCLIP,
                     {"-selection", "clipboard", "-i", "-t", "UTF8_STRING",
                      (dir.path() / "in.txt").string()},
                     {{"DISPLAY", display}})
                .first,
            0);
  Json reply;
  EXPECT_TRUE(wait_until(
      [&] {
        reply = exchange({{"t", "clipboard_get"}});
        return reply.value("text", "") == "copied on Linux \xC3\xA9";
      },
      std::chrono::seconds(5)))
      << reply.dump();
  EXPECT_THAT(receiver_->stderr_text(), Not(HasSubstr("s3cret")));
}

TEST_F(ReceiverUnderWine, DiscoveryAnswersOverUdp) {
  asio::io_context io;
  udp::socket phone(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const udp::endpoint receiver(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(discovery_port_));
  char buffer[2048];
  std::size_t received = 0;
  udp::endpoint from;
  phone.async_receive_from(asio::buffer(buffer), from,
                           [&](boost::system::error_code ec, std::size_t n) {
                             if (!ec) received = n;
                           });
  // UDP promises nothing, and the listener thread may still be binding its
  // socket under Wine: ask again, as a phone does, until an answer comes.
  for (int attempt = 0; attempt < 20 && received == 0; ++attempt) {
    phone.send_to(asio::buffer(std::string("DISCOVER_CORVANE")), receiver);
    io.restart();
    io.run_for(std::chrono::milliseconds(500));
  }
  ASSERT_GT(received, 0u) << "no reply";
  Json reply = Json::parse(std::string(buffer, received));
  EXPECT_EQ(reply.at("app"), "Corvane");
  EXPECT_EQ(reply.at("port"), receiver_->port());
  EXPECT_FALSE(reply.at("name").get<std::string>().empty());
}

}  // namespace
}  // namespace corvane::testing::wine
