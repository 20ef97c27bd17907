// Figures for the control session on the virtual desktop over loopback:
//   - latency from sending a `click` frame to its send_input (journal time),
//   - latency from a `move` to its injection (bounded by the 8 ms tick),
//     with moves 12 ms apart (a stroke under way) and 100 ms apart (the
//     first move after the pointer came to rest),
//   - the tick period while moves keep coming,
//   - the receiver's wake-ups (context switches of all its threads) per
//     second and its CPU time while a phone is connected and idle,
//   - messages per second dispatched: sessions one after another, each
//     sending a pipelined run of pings under its rate limit (500 per second)
//     and reading every pong; with the receiver's CPU time per message,
//   - apart from that, one session's burst far beyond the limit, which
//     mostly measures refusals ("rate_limited" replies).
//
//   control_bench [clicks=1000] [moves=300] [burst=100000] [sessions=40]
//
// CORVANE_BENCH_BINARY picks another receiver build and
// CORVANE_BENCH_RECEIVER_CPU pins the receiver to one processor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bench/loopback.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

using corvane::bench::process_cpu_seconds;

// Messages per session in the dispatch run: under the limit of 500 in one
// window, so none is refused.
constexpr int DISPATCH_RUN = 450;

using Ws = websocket::stream<beast::tcp_stream>;

std::unique_ptr<Ws> open_session(asio::io_context& io, int port, const std::string& token) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto ws = std::make_unique<Ws>(io);
    beast::get_lowest_layer(*ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
    beast::error_code ec;
    ws->handshake("127.0.0.1", "/ws/control?token=" + token, ec);
    if (!ec) {
      ws->text(true);
      return ws;
    }
    // The previous session is still tearing down: its slot is not free yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("no session admitted");
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

struct Journal {
  std::string path;
  std::size_t offset = 0;
  // The send_input lines appended since the last call: (ts_ns, first record flags, dx).
  std::vector<std::tuple<std::int64_t, int, int>> new_inputs() {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::tuple<std::int64_t, int, int>> out;
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // an incomplete last line: read it next time
      offset += line.size() + 1;
      Json j = Json::parse(line);
      if (j["call"] != "send_input") continue;
      const Json& first = j["inputs"][0];
      out.emplace_back(j["ts_ns"].get<std::int64_t>(), first["flags"].get<int>(),
                       first.value("dx", 0));
    }
    return out;
  }
};

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

void wait_for_inputs(Journal& journal, std::size_t count,
                     std::vector<std::tuple<std::int64_t, int, int>>& into) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (into.size() < count && Clock::now() < deadline) {
    auto more = journal.new_inputs();
    into.insert(into.end(), more.begin(), more.end());
    if (into.size() < count) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Context switches, voluntary and not, of every thread of process `pid`
// so far: each one a wake-up of the receiver.
long context_switches(pid_t pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::atol(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = argc > 1 ? std::atoi(argv[1]) : 1000;
  int moves = argc > 2 ? std::atoi(argv[2]) : 300;
  int burst = argc > 3 ? std::atoi(argv[3]) : 100000;
  int sessions = argc > 4 ? std::atoi(argv[4]) : 40;

  corvane::testing::TempDir data;
  Journal journal{(data.path() / "journal.jsonl").string()};
  corvane::testing::ReceiverProcess receiver(corvane::bench::receiver_options(
      {{"CORVANE_PLATFORM", "virtual"}, {"CORVANE_VIRTUAL_JOURNAL", journal.path}}));
  const int port = receiver.port();
  const pid_t pid = receiver.pid();

  std::string token = corvane::bench::pair_device(port);

  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/ws/control?token=" + token);
  ws.text(true);

  // Clicks, paced under the rate limit.
  const std::string click = R"({"t":"click"})";
  std::vector<std::int64_t> sent;
  std::vector<std::tuple<std::int64_t, int, int>> injected;
  for (int i = 0; i < clicks; ++i) {
    sent.push_back(now_ns());
    ws.write(asio::buffer(click));
    std::this_thread::sleep_for(std::chrono::microseconds(2500));
  }
  wait_for_inputs(journal, sent.size(), injected);
  std::vector<double> click_us;
  for (std::size_t i = 0; i < std::min(sent.size(), injected.size()); ++i) {
    click_us.push_back((std::get<0>(injected[i]) - sent[i]) / 1000.0);
  }

  // Single moves, each `rest` after the one before: the time from sending
  // one to its injection.
  auto single_moves = [&](int count, std::chrono::milliseconds rest) {
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_for(rest);
      journal.new_inputs();
      std::int64_t t0 = now_ns();
      ws.write(asio::buffer(std::string(R"({"t":"move","dx":10,"dy":0})")));
      std::vector<std::tuple<std::int64_t, int, int>> got;
      wait_for_inputs(journal, 1, got);
      if (!got.empty()) us.push_back((std::get<0>(got[0]) - t0) / 1000.0);
    }
    return us;
  };
  // 12 ms apart: a slow stroke under way, waiting for the next tick.
  std::vector<double> move_us = single_moves(moves, std::chrono::milliseconds(12));
  // 100 ms apart: the first move after the pointer came to rest.
  std::vector<double> idle_move_us = single_moves(moves / 5, std::chrono::milliseconds(100));

  // A connected phone that sends nothing (the keep-alive pings aside).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double idle_s = 3.0;
  long switches_before = context_switches(pid);
  double idle_cpu_before = process_cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_s));
  double idle_wakeups = (context_switches(pid) - switches_before) / idle_s;
  double idle_cpu = (process_cpu_seconds(pid) - idle_cpu_before) / idle_s;

  // Tick period under a steady stream of moves.
  journal.new_inputs();
  std::vector<std::tuple<std::int64_t, int, int>> ticks;
  auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until) {
    ws.write(asio::buffer(std::string(R"({"t":"move","dx":3,"dy":1})")));
    std::this_thread::sleep_for(std::chrono::microseconds(2500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto tick_lines = journal.new_inputs();
  std::vector<double> period_ms;
  for (std::size_t i = 1; i < tick_lines.size(); ++i) {
    period_ms.push_back((std::get<0>(tick_lines[i]) - std::get<0>(tick_lines[i - 1])) / 1e6);
  }

  // Dispatch: sessions in turn, each a pipelined run of pings under the
  // limit; only the message phase of each session is timed.
  ws.close(websocket::close_code::normal);
  double dispatch_s = 0, dispatch_cpu = 0;
  long dispatched = 0;
  std::string pings;
  for (int i = 0; i < DISPATCH_RUN; ++i) pings += R"({"t":"ping","ts":1})";
  for (int s = 0; s < sessions; ++s) {
    auto session = open_session(io, port, token);
    double cpu_before = process_cpu_seconds(pid);
    std::int64_t start = now_ns();
    for (int i = 0; i < DISPATCH_RUN; ++i) {
      session->write(asio::buffer(pings.data() + i * 19, 19));
    }
    beast::flat_buffer buffer;
    for (int i = 0; i < DISPATCH_RUN; ++i) {
      buffer.clear();
      session->read(buffer);
    }
    dispatch_s += (now_ns() - start) / 1e9;
    dispatch_cpu += process_cpu_seconds(pid) - cpu_before;
    dispatched += DISPATCH_RUN;
    session->close(websocket::close_code::normal);
  }

  // Refusals: one session's burst far beyond its limit; every ping gets a
  // pong or a rate-limit error.
  auto refused_ws = open_session(io, port, token);
  Ws& burst_ws = *refused_ws;
  double burst_cpu_before = process_cpu_seconds(pid);
  std::thread reader;
  std::int64_t burst_start = now_ns();
  std::int64_t burst_end = 0;
  reader = std::thread([&] {
    beast::flat_buffer buffer;
    for (int i = 0; i < burst; ++i) {
      buffer.clear();
      burst_ws.read(buffer);
    }
    burst_end = now_ns();
  });
  const std::string ping = R"({"t":"ping","ts":1})";
  for (int i = 0; i < burst; ++i) burst_ws.write(asio::buffer(ping));
  reader.join();
  double burst_s = (burst_end - burst_start) / 1e9;
  double burst_cpu = process_cpu_seconds(pid) - burst_cpu_before;

  receiver.stop();

  std::printf("click -> send_input:  n=%zu  p50 %.0f us  p99 %.0f us\n", click_us.size(),
              pct(click_us, 0.5), pct(click_us, 0.99));
  std::printf("move -> injection:    n=%zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              move_us.size(), pct(move_us, 0.5) / 1000, pct(move_us, 0.99) / 1000,
              pct(move_us, 1.0) / 1000);
  std::printf("first move -> injection: n=%zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              idle_move_us.size(), pct(idle_move_us, 0.5) / 1000, pct(idle_move_us, 0.99) / 1000,
              pct(idle_move_us, 1.0) / 1000);
  std::printf("idle phone:           %.1f wake-ups per second, receiver CPU %.3f%% of a core\n",
              idle_wakeups, 100 * idle_cpu);
  std::printf("tick period:          n=%zu  p1 %.2f ms  p50 %.2f ms  p99 %.2f ms\n",
              period_ms.size(), pct(period_ms, 0.01), pct(period_ms, 0.5), pct(period_ms, 0.99));
  std::printf(
      "dispatched:           %ld pings in %d sessions, %.3f s = %.0f per second; receiver CPU %.1f "
      "us per message (%.0f per CPU second)\n",
      dispatched, sessions, dispatch_s, dispatched / dispatch_s, 1e6 * dispatch_cpu / dispatched,
      dispatched / std::max(dispatch_cpu, 1e-9));
  std::printf(
      "refusal burst:        %d in %.3f s = %.0f per second (all but the first 500 refused); "
      "receiver CPU %.1f us per message\n",
      burst, burst_s, burst / burst_s, 1e6 * burst_cpu / burst);
  return 0;
}
