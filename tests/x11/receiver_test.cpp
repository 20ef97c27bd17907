// The receiver on the X11 platform, driven as a phone drives it: a click
// and typed text reach an X client, and a frame of the screen view shows
// the root window's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/x11/control_socket.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a receiver already running on the Xvfb display, with a home directory of its own
// and a token from pairing. The order in SetUp matters: the display must exist before the root is
// painted, and the XDG file must be in place before the receiver starts.
class X11ReceiverTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // The same colour, split into 0x33, 0x66 and 0xcc, is what StreamFrameShowsTheRootColour looks
    // for.
    run_tool(display(), CORVANE_XSETROOT, {"-solid", "#3366cc"});
    // The user's XDG directories name their own downloads folder.
    fs::create_directories(home_.path() / ".config");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // $HOME is written literally, and only the download folder is named.
    std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    ProcessOptions options;
    options.env["CORVANE_PLATFORM"] = "x11";
    options.env["DISPLAY"] = display();
    options.env["HOME"] = home_.path().string();
    // A value inherited from the environment of the test run would point away from the .config
    // directory written above.
    options.env["XDG_CONFIG_HOME"] = std::nullopt;
    receiver_ = std::make_unique<ReceiverProcess>(options);
    HttpClient http(receiver_->port());
    token_ = pair_device(http);
  }
  // Members are destroyed in reverse order, so the receiver goes before the directory it was given
  // as HOME.
  TempDir home_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::string token_;
};

TEST_F(X11ReceiverTest, PhoneInputReachesAnXClient) {
  // Started before any input is sent, since its window has to hold the focus for the typed text to
  // reach it.
  Recorder recorder(display());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), token_));
  ws.send({{"t", "click"}, {"btn", "right"}});
  ws.send({{"t", "type"}, {"text", "ok ü😀"}});
  // One line for the button press and five for the characters: o, k, the space, ü and the emoji.
  std::vector<std::string> lines = recorder.wait_lines(6);
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 tests the start only, so the click's coordinates are left open. X
  // numbers the right button 3.
  EXPECT_EQ(lines[0].rfind("button 3 ", 0), 0u) << lines[0];
  EXPECT_EQ(recorder.wait_text(5), "ok ü😀");
}

// Either driver: the direct one (true), or the fallback one on libxdo.
class X11LongTextTest : public XvfbTest, public ::testing::WithParamInterface<bool> {};

// Starts one long typing job over the control socket, then makes ten HTTP requests one after
// another. The recorder's count after the last reply tells whether typing was still under way, and
// the full text at the end shows that no character was lost or swapped.
TEST_P(X11LongTextTest, HttpIsAnsweredWhileALongTextTypesOnSpareKeys) {
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = display();
  if (!GetParam()) options.env["CORVANE_X11_NO_SENDINPUT"] = "1";
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  std::string token = pair_device(http);
  Recorder recorder(display());
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver.port(), token));
  // Characters the US map lacks, more kinds than there are spare keys, so
  // that the keys are remapped and recycled all along; fewer for libxdo,
  // which holds each such key longer.
  const std::size_t count = GetParam() ? 300 : 60;
  // 24 letters, used in turn: 300 characters go round the list twelve and a half times, 60 go
  // round it two and a half times.
  const std::u32string letters = U"αβγδεζηθικλμνξοπρστυφχψω";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t cp = letters[i % letters.size()];
    // Two bytes are enough because these letters all lie between U+0080 and U+07FF. For α, U+03B1,
    // the lead byte is 0xC0 | 0x0E = 0xCE and the second is 0x80 | 0x31 = 0xB1. A letter outside
    // that range would need another encoding here.
    text += static_cast<char>(0xC0 | (cp >> 6));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  }
  HeaderList auth = {{"Authorization", "Bearer " + token}};
  auto started = std::chrono::steady_clock::now();
  ws.send({{"t", "type"}, {"text", text}});
  // Typing has begun.
  while (recorder.text_count() == 0 && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(1ms);
  }
  std::vector<double> latencies;
  std::size_t typed_at_last_reply = 0;
  for (int i = 0; i < 10; ++i) {
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(http.get("/api/upload/destinations", auth).status, 200);
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count());
    // Overwritten on each round, so the value left is the count after the tenth reply.
    typed_at_last_reply = recorder.text_count();
  }
  // Every request was answered while the text was still being typed...
  EXPECT_LT(typed_at_last_reply, count);
  // ...and the text arrives whole and in order.
  EXPECT_EQ(recorder.wait_text(count, 30s), text);
  // Runs from just before the text was sent, so it includes the time spent on the ten requests.
  double typing =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Sorting puts the slowest at the back and the median at index 5, the upper of the two middle
  // values. The times are only printed, with no limit set on them.
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "%s driver, HTTP while typing %zu spare-key characters: median %.1f ms, slowest %.1f ms; "
      "the text took %.0f ms\n",
      GetParam() ? "direct" : "fallback", count, latencies[latencies.size() / 2], latencies.back(),
      typing);
}

INSTANTIATE_TEST_SUITE_P(Drivers, X11LongTextTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Direct" : "Fallback";
                         });

TEST_F(X11ReceiverTest, StreamFrameShowsTheRootColour) {
  ControlSocket ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), token_));
  ws.send({{"t", "rd_start"}, {"zoom", 1}, {"quality", 90}, {"fps", 10}});
  std::optional<std::string> frame = ws.next_frame();
  // An assertion that ends the test, because the lines below dereference the frame.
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
  // Declared before the receiver, so the nested server outlives it when the test ends.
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
  // The second head starts at x = 1280, right of the first, so the middle of its 1024x768 is 1280
  // + 512 = 1792 across and 384 down.
  EXPECT_EQ(mouse_location(xephyr->display()), std::make_pair(1280 + 512, 384));
  // Hard to the left, towards the first head, in steps the coalescer sends.
  for (int i = 0; i < 40; ++i) {
    // Forty steps of -60 ask for 2400 pixels to the left, more than the 1792 between the pointer
    // and the left edge of the whole screen.
    ws.send({{"t", "move"}, {"dx", -60}, {"dy", 0}});
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(300ms);
  auto [x, y] = mouse_location(xephyr->display());
  EXPECT_GE(x, 1280);
  // Held at the border means x from 1280 to 1319. With dy at 0 throughout, y has to stay at 384.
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
  // The comparison includes the order, with the downloads folder first.
  EXPECT_EQ(paths, (std::vector<std::string>{(home_.path() / "Incoming" / "Corvane").string(),
                                             (home_.path() / "Desktop" / "Corvane").string(),
                                             (home_.path() / "Documents" / "Corvane").string()}));

  const std::string boundary = "b0undary";
  // The CRLF before the closing boundary belongs to the delimiter, so the stored file is "hello"
  // with no line end.
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\""
                     "\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" +
                     boundary + "--\r\n";
  HeaderList headers = auth;
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  // The request names no destination, and the file is expected in the first folder listed.
  auto stored = http.request("POST", "/api/upload", headers, body);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(read_file(home_.path() / "Incoming" / "Corvane" / "note.txt"), "hello");
}

}  // namespace
}  // namespace corvane::testing::x11
