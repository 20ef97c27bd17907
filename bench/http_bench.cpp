// Load figures for the receiver's HTTP path: start-up time to a listening
// socket, idle resident memory, and requests per second with latency
// percentiles of GET /api/status over keep-alive connections on loopback.
//
//   http_bench [connections=64] [seconds=5] [client_threads=3]
//
// The receiver serves at most 64 connections from one address
// (MAX_CONNECTIONS_PER_CLIENT) and closes the others at once.
//
// The receiver runs as a child process with its access log on, written to a
// temporary file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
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

using corvane::bench::free_port;
using corvane::bench::port_accepts;

// CPU seconds (user + system) the process has used so far.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
  co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                              static_cast<unsigned short>(port)),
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

  auto data = std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  int port = free_port();
  std::string log_path = (data / "receiver.log").string();

  auto launch = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    setenv("LOCALAPPDATA", data.c_str(), 1);
    setenv("CORVANE_HOST", "127.0.0.1", 1);
    setenv("CORVANE_PLATFORM", "virtual", 1);
    setenv("CORVANE_PORT", std::to_string(port).c_str(), 1);
    int err = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(err, 2);
    execl(CORVANE_BINARY, CORVANE_BINARY, "--headless", static_cast<char*>(nullptr));
    _exit(127);
  }
  while (!port_accepts(port)) {
    if (Clock::now() - launch > std::chrono::seconds(10)) {
      std::fprintf(stderr, "receiver did not start\n");
      kill(pid, SIGKILL);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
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
  double cpu_before = cpu_seconds(pid);
  auto bench_start = Clock::now();
  timer.async_wait([&](auto) { shared.stop = true; });
  std::vector<std::thread> threads;
  for (int i = 0; i < client_threads; ++i) threads.emplace_back([&io] { io.run(); });
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - bench_start).count();
  long loaded_rss = rss_kib(pid);
  double server_cpu = cpu_seconds(pid) - cpu_before;

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);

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
  std::printf("  latency p50: %.0f us\n", percentile(all, 0.50));
  std::printf("  latency p90: %.0f us\n", percentile(all, 0.90));
  std::printf("  latency p99: %.0f us\n", percentile(all, 0.99));
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return 0;
}
