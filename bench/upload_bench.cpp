// Upload figures over loopback: throughput of POST /api/upload for a file
// of the maximum size (100 MiB), and how much the receiver's peak resident
// memory grows while it stores it.
//
//   upload_bench [runs=3] [mebibytes=100]
//
// The receiver runs as a child process with HOME in a temporary folder;
// each stored file is deleted before the next run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/loopback.hpp"
#include "tests/support/receiver_process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Opens a blocking TCP connection to the receiver on 127.0.0.1. The caller owns the returned
// descriptor and must close it; a refused connection gives -1 with nothing left open.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the data: each pass moves the pointer on by what was
// accepted until nothing is left. False means the connection failed part way; a size of 0 succeeds
// at once.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a connection closed by the receiver into an error return; without it
    // SIGPIPE would end the bench.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One request on a fresh connection; the reply's body ("" on failure).
std::string exchange(int port, const std::string& head, const std::vector<char>& block,
                     std::size_t blocks, const std::string& tail) {
  int fd = connect_to(port);
  if (fd < 0) return {};
  bool ok = send_all(fd, head.data(), head.size());
  // The same block is sent over and over, so the bench never holds the whole file: 100 blocks of 1
  // MiB make a 100 MiB body.
  for (std::size_t i = 0; ok && i < blocks; ++i) ok = send_all(fd, block.data(), block.size());
  if (ok) ok = send_all(fd, tail.data(), tail.size());
  // The reply is read even when sending stopped early, so an answer given before the whole body
  // was taken can still be reported.
  std::string reply;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    auto end = reply.find("\r\n\r\n");
    // Stops once the headers are complete and the data so far ends in a closing brace, the end of
    // a JSON object, without waiting for the receiver to close the connection.
    if (end != std::string::npos && reply.back() == '}') break;
  }
  ::close(fd);
  auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Finds the line of /proc/PID/status that starts with the field and reads the number after it:
// "VmRSS:   5120 kB" gives 5120. The field must include its colon. Returns -1 when the process or
// the field is not there.
long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::size_t length = std::string(field).size();
  while (std::getline(in, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  // The flush hands the buffered text to the kernel, so its result tells whether the reset was
  // accepted.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::size_t mebibytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;

  fs::path root = fs::temp_directory_path() / ("corvane-upload-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "home");

  corvane::testing::ReceiverProcess receiver({.env = {{"HOME", (root / "home").string()}}});
  const int port = receiver.port();

  std::string token = corvane::bench::pair_device(port);

  const std::string boundary = "----BenchBoundary";
  std::string part_head =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  std::string tail = "\r\n--" + boundary + "--\r\n";
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
  // Must equal the block size times the number of blocks sent, as Content-Length is built from it:
  // 100 << 20 is 104857600 bytes.
  std::uint64_t file_bytes = static_cast<std::uint64_t>(mebibytes) << 20;
  // Holds the request headers and the opening of the multipart part together, so Content-Length
  // counts part_head, the file and the tail, but not the headers.
  std::string head =
      "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Authorization: Bearer " +
      token + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
      "\r\nContent-Length: " + std::to_string(part_head.size() + file_bytes + tail.size()) +
      "\r\n\r\n" + part_head;

  std::printf("POST /api/upload, %zu MiB over loopback, %d runs:\n", mebibytes, runs);
  double best = 0;
  long worst_growth = 0;
  bool peak_resettable = true;
  for (int run = 0; run < runs; ++run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // reset_peak stands first so that it runs before every upload, even after an earlier reset has
    // failed.
    peak_resettable = reset_peak(receiver.pid()) && peak_resettable;
    // Read after the reset and before the upload, so that peak minus this value is the growth
    // during this run.
    long before = status_kib(receiver.pid(), "VmRSS:");
    auto start = Clock::now();
    std::string reply = exchange(port, head, block, mebibytes, tail);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long peak = status_kib(receiver.pid(), "VmHWM:");
    // Parsing without exceptions turns an empty or broken reply into a discarded value, which the
    // check below reports as a failed upload.
    auto stored = nlohmann::json::parse(reply, nullptr, false);
    if (stored.is_discarded() || stored.value("size", std::uint64_t{0}) != file_bytes) {
      std::fprintf(stderr, "upload failed: %s\n", reply.c_str());
      receiver.kill();
      return 1;
    }
    fs::remove(stored["path"].get<std::string>());
    // Decimal megabytes, unlike the MiB of the file size: 100 MiB in 0.5 s is 209.7 MB/s.
    double mb_s = file_bytes / seconds / 1e6;
    long growth = peak - before;
    best = std::max(best, mb_s);
    worst_growth = std::max(worst_growth, growth);
    std::printf("  run %d: %.3f s, %.0f MB/s, peak resident growth %.2f MiB\n", run + 1, seconds,
                mb_s, growth / 1024.0);
  }
  std::printf("best throughput:                 %.0f MB/s\n", best);
  std::printf("largest peak resident growth:    %.2f MiB%s\n", worst_growth / 1024.0,
              peak_resettable ? "" : " (peak not resettable: growth since start-up)");

  // The receiver stops before its home folder is removed; the error code keeps a failed removal
  // from throwing.
  receiver.stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
