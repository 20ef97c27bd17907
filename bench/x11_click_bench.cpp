// The click figure on both Linux platforms, side by side in one run: the
// time from writing a `click` frame on the control WebSocket until
//   - virtual: its send_input is in the virtual desktop's journal,
//   - x11: an X client on a fresh Xvfb receives the ButtonPress that the
//     receiver injected through XTest (the whole path through the X server).
//
//   x11_click_bench [clicks=500]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bench/loopback.hpp"

#include <X11/Xlib.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

// Starts a receiver with `env`, pairs, and writes `clicks` click frames
// paced under the rate limit; `seen` waits for the i-th injection and
// returns its time.
std::vector<double> run_clicks(int clicks, std::map<std::string, std::optional<std::string>> env,
                               const std::function<std::int64_t()>& seen) {
  corvane::testing::ReceiverProcess receiver(corvane::bench::receiver_options(std::move(env)));
  const int port = receiver.port();
  std::string token = corvane::bench::pair_device(port);
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/ws/control?token=" + token);
  ws.text(true);
  std::vector<double> us;
  for (int i = 0; i < clicks; ++i) {
    std::int64_t t0 = now_ns();
    ws.write(asio::buffer(std::string(R"({"t":"click"})")));
    std::int64_t t1 = seen();
    if (t1 > 0) us.push_back((t1 - t0) / 1000.0);
    std::this_thread::sleep_for(std::chrono::microseconds(2500));
  }
  beast::error_code ec;
  ws.close(websocket::close_code::normal, ec);
  receiver.stop();
  return us;
}

void report(const char* name, const std::vector<double>& us, int clicks) {
  std::printf("click -> injection %-8s n=%zu/%d  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", name,
              us.size(), clicks, pct(us, 0.5) / 1000, pct(us, 0.99) / 1000, pct(us, 1.0) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = argc > 1 ? std::atoi(argv[1]) : 500;

  // Virtual: the journal's send_input lines (monotonic ns, as now_ns()).
  auto journal = std::filesystem::temp_directory_path() /
                 ("corvane-x11bench-journal-" + std::to_string(getpid()) + ".jsonl");
  std::size_t offset = 0;
  auto from_journal = [&]() -> std::int64_t {
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
      std::ifstream in(journal, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(offset));
      std::string line;
      while (std::getline(in, line) && !in.eof()) {
        offset += line.size() + 1;
        Json j = Json::parse(line);
        if (j["call"] == "send_input") return j["ts_ns"].get<std::int64_t>();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return 0;
  };
  std::vector<double> virtual_us = run_clicks(
      clicks, {{"CORVANE_PLATFORM", "virtual"}, {"CORVANE_VIRTUAL_JOURNAL", journal.string()}},
      from_journal);
  std::filesystem::remove(journal);

  // X11: a fresh Xvfb and a window over its screen that receives the press.
  corvane::testing::ProcessOptions xvfb_options;
  xvfb_options.binary = "/usr/bin/Xvfb";
  xvfb_options.args = {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
  corvane::testing::ReceiverProcess xvfb(xvfb_options, /*wait_listening=*/false);
  std::string number;
  for (auto until = Clock::now() + std::chrono::seconds(10);
       number.empty() && xvfb.running() && Clock::now() < until;) {
    std::string out = xvfb.stdout_text();
    if (out.find('\n') != std::string::npos) number = out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (number.empty()) {
    std::fprintf(stderr, "x11_click_bench: Xvfb did not start\n");
    return 1;
  }
  std::string display = ":" + number;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, w, CWOverrideRedirect, &attributes);
  XSelectInput(d, w, ButtonPressMask);
  XMapRaised(d, w);
  XSync(d, False);
  int xfd = ConnectionNumber(d);
  auto from_x = [&]() -> std::int64_t {
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ButtonPress) return now_ns();
      }
      pollfd pf{xfd, POLLIN, 0};
      ::poll(&pf, 1, 100);
    }
    return 0;
  };
  std::vector<double> x11_us =
      run_clicks(clicks, {{"CORVANE_PLATFORM", "x11"}, {"DISPLAY", display}}, from_x);
  XCloseDisplay(d);
  xvfb.stop();

  report("virtual", virtual_us, clicks);
  report("x11", x11_us, clicks);
  std::printf(
      "(virtual: until send_input is journalled; x11: until an X client has the "
      "ButtonPress)\n");
  return 0;
}
