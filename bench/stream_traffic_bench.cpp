// What a stream costs while the screen stands still and while it changes:
// frames and bytes per second over a loopback WebSocket from the real
// receiver, and the receiver's processor time per second, at 15, 30 and 60
// fps asked (zoom 2, a 780 x 1224 picture, quality 85, the default budget).
// "still": nothing moves; "changing": the client moves the pointer 60 times
// a second, so every frame differs.
//
// The receiver runs on the platform of CORVANE_BENCH_PLATFORM (virtual
// unless told; x11 uses the display in DISPLAY); on the virtual desktop the
// test picture is held still (CORVANE_VIRTUAL_STILL=1). CORVANE_BENCH_BINARY
// names another build to measure in its place, for a side-by-side run.
//
//   stream_traffic_bench [seconds=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/control_socket.hpp"
#include "bench/loopback.hpp"
#include "receiver/json.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

namespace corvane {
namespace {

struct Traffic {
  double fps = 0, kib_per_s = 0, cpu_percent = 0;
};

// One stream for `seconds` after two settling seconds; when `changing` the
// pointer moves each 16 ms, to and fro in runs of 40 moves.
Traffic measure(bench::ControlSocket& ws, pid_t receiver, int fps, bool changing, double seconds) {
  ws.write(asio::buffer(
      Json{{"t", "rd_start"}, {"zoom", 2}, {"fps", fps}, {"quality", 85}, {"w", 780}, {"h", 1224}}
          .dump()));
  beast::flat_buffer buffer;
  long frames = 0;
  std::size_t bytes = 0;
  const Clock::time_point begin = Clock::now();
  const Clock::time_point counting = begin + std::chrono::seconds(2);
  const Clock::time_point end = counting + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds));
  double cpu_start = -1;
  Clock::time_point next_move = begin;
  int direction = 1;
  int moves = 0;
  // Reads with a ping after each pause, so no read waits past the end.
  while (Clock::now() < end) {
    const Clock::time_point now = Clock::now();
    if (cpu_start < 0 && now >= counting) cpu_start = bench::process_cpu_seconds(receiver);
    if (changing && now >= next_move) {
      ws.write(asio::buffer(Json{{"t", "move"}, {"dx", 12 * direction}, {"dy", 0}}.dump()));
      if (++moves % 40 == 0) direction = -direction;
      next_move += std::chrono::milliseconds(16);
    }
    ws.write(asio::buffer(Json{{"t", "ping"}}.dump()));
    while (true) {
      buffer.clear();
      ws.read(buffer);
      if (ws.got_text()) {
        if (beast::buffers_to_string(buffer.data()).find("\"pong\"") != std::string::npos) break;
        continue;
      }
      if (Clock::now() >= counting) {
        ++frames;
        bytes += buffer.size();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const double cpu = bench::process_cpu_seconds(receiver) - std::max(cpu_start, 0.0);
  ws.write(asio::buffer(Json{{"t", "rd_stop"}}.dump()));
  Traffic t;
  t.fps = static_cast<double>(frames) / seconds;
  t.kib_per_s = static_cast<double>(bytes) / 1024.0 / seconds;
  t.cpu_percent = cpu / seconds * 100.0;
  return t;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const char* chosen = std::getenv("CORVANE_BENCH_PLATFORM");
  const std::string platform = chosen != nullptr && *chosen != '\0' ? chosen : "virtual";
  testing::ProcessOptions options = bench::receiver_options(
      {{"CORVANE_PLATFORM", platform}, {"CORVANE_VIRTUAL_STILL", std::string("1")}});
  testing::ReceiverProcess receiver(options);
  int status = 0;
  try {
    asio::io_context io;
    bench::ControlSocket ws(io);
    bench::open_control_socket(io, receiver.port(), ws);
    std::printf("receiver %s on %s, %.0f s per line\n", bench::receiver_binary(), platform.c_str(),
                seconds);
    std::printf("%-9s %4s %8s %10s %10s\n", "screen", "fps", "frames/s", "KiB/s", "CPU %");
    for (bool changing : {false, true}) {
      for (int fps : {15, 30, 60}) {
        Traffic t = measure(ws, receiver.pid(), fps, changing, seconds);
        std::printf("%-9s %4d %8.1f %10.1f %10.1f\n", changing ? "changing" : "still", fps, t.fps,
                    t.kib_per_s, t.cpu_percent);
      }
    }
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream traffic bench failed: %s\n", e.what());
    status = 1;
  }
  receiver.stop();
  return status;
}
