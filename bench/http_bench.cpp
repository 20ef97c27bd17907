// Load figures for the receiver's HTTP path: start-up time to a listening
// socket, idle resident memory, and requests per second with latency
// percentiles of GET /api/status over keep-alive connections on loopback,
// with the CPU time of the receiver and of the client side by side, so the
// output says which of the two was the limit. When wrk is installed it
// loads the receiver a second time (a client that is rarely the limit).
//
//   http_bench [connections=64] [seconds=5] [client_threads=3]
//
// The receiver serves at most 64 connections from one address
// (MAX_CONNECTIONS_PER_CLIENT) and closes the others at once.
//
// The receiver runs as a child process with its access log on, written to a
// temporary file. CORVANE_BENCH_BINARY picks another receiver build and
// CORVANE_BENCH_RECEIVER_CPU pins the receiver to one processor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bench/loopback.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using corvane::bench::process_cpu_seconds;

// CPU seconds this process (the client) has used so far.
double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Which side ran out of processor: the receiver has one event-loop thread.
const char* limit_of(double receiver_cores, double client_cores, double client_threads) {
  if (receiver_cores >= 0.9) return "the receiver (its event loop is busy all the time)";
  if (client_cores >= 0.9 * client_threads) return "the client (its threads are busy all the time)";
  return "neither side is saturated: latency (round trips) bounds it";
}

std::string find_wrk() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/wrk";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct WrkRun {
  double requests_per_second = 0;
  double client_cpu = 0;
  std::string latency;
};

// Runs wrk against /api/status and reads its figures; its own CPU time
// comes from the kernel when it ends.
WrkRun run_wrk(const std::string& wrk, int port, int connections, int seconds, int threads) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string t = "-t" + std::to_string(threads), c = "-c" + std::to_string(connections),
                d = "-d" + std::to_string(seconds) + "s",
                url = "http://127.0.0.1:" + std::to_string(port) + "/api/status";
    execl(wrk.c_str(), wrk.c_str(), t.c_str(), c.c_str(), d.c_str(), "--latency", url.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  WrkRun run;
  run.client_cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Requests/sec:") != std::string::npos) {
      run.requests_per_second = std::atof(line.substr(line.find(':') + 1).c_str());
    }
    for (const char* p : {"50%", "99%"}) {
      auto at = line.find(p);
      if (at != std::string::npos && at < 6)
        run.latency += std::string(" p") + line.substr(at, 2) + " " + line.substr(at + 3);
    }
  }
  return run;
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<long> errors{0};
};

asio::awaitable<void> client(int port, Shared& shared, std::vector<double>& latencies_us) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  co_await stream.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
      asio::use_awaitable);
  stream.socket().set_option(tcp::no_delay(true));
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, "/api/status", 11};
  req.set(bhttp::field::host, "127.0.0.1");
  req.keep_alive(true);
  beast::flat_buffer buffer;
  while (!shared.stop.load(std::memory_order_relaxed)) {
    auto start = Clock::now();
    co_await bhttp::async_write(stream, req, asio::use_awaitable);
    bhttp::response<bhttp::string_body> res;
    co_await bhttp::async_read(stream, buffer, res, asio::use_awaitable);
    if (res.result_int() != 200) shared.errors++;
    latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t k = static_cast<std::size_t>(p * (v.size() - 1));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  int connections = argc > 1 ? std::atoi(argv[1]) : 64;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  int client_threads = argc > 3 ? std::atoi(argv[3]) : 3;

  // Start-up: from launch until the receiver says it listens.
  auto launch = Clock::now();
  corvane::testing::ReceiverProcess receiver(
      corvane::bench::receiver_options({{"CORVANE_PLATFORM", "virtual"}}));
  const int port = receiver.port();
  const pid_t pid = receiver.pid();
  double startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - launch).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long idle_rss = rss_kib(pid);

  asio::io_context io(client_threads);
  Shared shared;
  std::vector<std::vector<double>> latencies(connections);
  for (auto& l : latencies) l.reserve(1 << 20);
  for (int i = 0; i < connections; ++i) {
    asio::co_spawn(io, client(port, shared, latencies[i]), [&shared](std::exception_ptr e) {
      if (e) shared.errors++;
    });
  }
  asio::steady_timer timer(io, std::chrono::seconds(seconds));
  double cpu_before = process_cpu_seconds(pid);
  double client_before = own_cpu_seconds();
  auto bench_start = Clock::now();
  timer.async_wait([&](auto) { shared.stop = true; });
  std::vector<std::thread> threads;
  for (int i = 0; i < client_threads; ++i) threads.emplace_back([&io] { io.run(); });
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - bench_start).count();
  long loaded_rss = rss_kib(pid);
  double server_cpu = process_cpu_seconds(pid) - cpu_before;
  double client_cpu = own_cpu_seconds() - client_before;

  std::string wrk = find_wrk();
  WrkRun wrk_run;
  double wrk_server_cpu = 0;
  if (!wrk.empty()) {
    double before = process_cpu_seconds(pid);
    wrk_run = run_wrk(wrk, port, connections, seconds, client_threads);
    wrk_server_cpu = process_cpu_seconds(pid) - before;
  }

  receiver.stop();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::printf("start-up to listening socket: %.1f ms\n", startup_ms);
  std::printf("idle resident memory:         %.1f MiB\n", idle_rss / 1024.0);
  std::printf("resident memory after load:   %.1f MiB\n", loaded_rss / 1024.0);
  std::printf("GET /api/status, %d keep-alive connections, %.1f s:\n", connections, elapsed);
  std::printf("  requests:    %zu (errors %ld)\n", all.size(), shared.errors.load());
  std::printf("  per second:  %.0f\n", all.size() / elapsed);
  std::printf("  receiver CPU: %.0f%% of one core (%.0f requests per CPU second)\n",
              100.0 * server_cpu / elapsed, all.size() / std::max(server_cpu, 1e-9));
  std::printf("  client CPU:   %.0f%% of one core over %d threads\n", 100.0 * client_cpu / elapsed,
              client_threads);
  std::printf("  limit:        %s\n",
              limit_of(server_cpu / elapsed, client_cpu / elapsed, client_threads));
  std::printf("  latency p50: %.0f us\n", percentile(all, 0.50));
  std::printf("  latency p90: %.0f us\n", percentile(all, 0.90));
  std::printf("  latency p99: %.0f us\n", percentile(all, 0.99));
  if (wrk.empty()) {
    std::printf("wrk: not installed (Debian's wrk package), skipped\n");
  } else {
    std::printf("wrk, %d connections, %d threads, %d s:\n", connections, client_threads, seconds);
    std::printf("  per second:   %.0f\n", wrk_run.requests_per_second);
    std::printf("  receiver CPU: %.0f%% of one core (%.0f requests per CPU second)\n",
                100.0 * wrk_server_cpu / seconds,
                wrk_run.requests_per_second * seconds / std::max(wrk_server_cpu, 1e-9));
    std::printf("  client CPU:   %.0f%% of one core\n", 100.0 * wrk_run.client_cpu / seconds);
    std::printf("  latency:     %s\n", wrk_run.latency.c_str());
    std::printf("  limit:        %s\n",
                limit_of(wrk_server_cpu / seconds, wrk_run.client_cpu / seconds, client_threads));
  }
  return 0;
}
