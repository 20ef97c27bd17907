#pragma once
// Helpers shared by the benchmark programs: the receiver they start, pairing
// with it, and its processor time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "receiver/json.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::bench {

// The receiver a benchmark starts: CORVANE_BENCH_BINARY when set (another
// build, measured side by side), else the one built with the benchmark.
inline const char* receiver_binary() {
  const char* chosen = std::getenv("CORVANE_BENCH_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : testing::built_receiver();
}

// The tests' launcher set up for a benchmark's receiver: receiver_binary(),
// pinned to the processor CORVANE_BENCH_RECEIVER_CPU names (so that it has
// one core and the client runs elsewhere), with `env` on top.
inline testing::ProcessOptions receiver_options(
    std::map<std::string, std::optional<std::string>> env = {}) {
  testing::ProcessOptions options;
  options.binary = receiver_binary();
  options.env = std::move(env);
  const char* cpu = std::getenv("CORVANE_BENCH_RECEIVER_CPU");
  if (cpu != nullptr && *cpu != '\0') options.cpu = std::atoi(cpu);
  return options;
}

// Pairs a device named `name` with the receiver on `port` as a phone does
// (the code, then its exchange for a token) and returns the token. Throws
// when the receiver refuses either step.
inline std::string pair_device(int port, const std::string& name = "bench") {
  testing::HttpClient client(port);
  testing::HttpReply code = client.get("/api/pair");
  if (code.status != 200) {
    throw std::runtime_error("GET /api/pair: " + std::to_string(code.status) + " " + code.body);
  }
  testing::HttpReply paired = client.post_json(
      "/api/pair/confirm", Json{{"code", code.json().at("code")}, {"device_name", name}});
  if (paired.status != 200) {
    throw std::runtime_error("POST /api/pair/confirm: " + std::to_string(paired.status) + " " +
                             paired.body);
  }
  return paired.json().at("token").get<std::string>();
}

// CPU seconds (user + system) that process `pid` has used so far.
inline double process_cpu_seconds(pid_t pid) {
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

}  // namespace corvane::bench
