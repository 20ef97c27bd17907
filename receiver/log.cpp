#include "receiver/log.hpp"

#include "receiver/log_sink.hpp"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace corvane::log {
namespace {

constexpr const char* LINE_PATTERN = "%Y-%m-%d %H:%M:%S,%e  %L  %n  %v";
constexpr const char* FALLBACK_PATTERN = "%v";

// The level name in capitals, left-aligned and padded to eight characters.
class PaddedLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
      case spdlog::level::debug: name = "DEBUG   "; break;
      case spdlog::level::info: name = "INFO    "; break;
      case spdlog::level::warn: name = "WARNING "; break;
      case spdlog::level::err: name = "ERROR   "; break;
      case spdlog::level::critical: name = "CRITICAL"; break;
      default: name = "NOTSET  "; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<PaddedLevel>();
  }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<PaddedLevel>('L').set_pattern(LINE_PATTERN);
  return formatter;
}

struct State {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  bool configured = false;
  spdlog::level::level_enum level = spdlog::level::info;
  std::vector<Logger> loggers;
};

State& state() {
  static State s;
  return s;
}

void configure(const Logger& logger, const State& s) {
  logger->sinks().assign(1, s.sink);
  if (s.configured) {
    logger->set_formatter(line_formatter());
    logger->set_level(s.level);
  } else {
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(FALLBACK_PATTERN));
    logger->set_level(spdlog::level::warn);
  }
  logger->flush_on(spdlog::level::trace);
}

}  // namespace

Logger get(const std::string& name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& logger : s.loggers) {
    if (logger->name() == name) return logger;
  }
  auto logger = std::make_shared<spdlog::logger>(name, s.sink);
  configure(logger, s);
  s.loggers.push_back(logger);
  return logger;
}

void setup_logging(std::shared_ptr<spdlog::sinks::sink> sink) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
  s.configured = true;
  for (const auto& logger : s.loggers) configure(logger, s);
}

void setup_logging() { setup_logging(make_async_stderr_sink()); }

void set_level(spdlog::level::level_enum level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.level = level;
  for (const auto& logger : s.loggers) configure(logger, s);
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warning") return spdlog::level::warn;
  return std::nullopt;
}

bool drain_logging() {
  std::shared_ptr<spdlog::sinks::sink> sink;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  auto* async = dynamic_cast<AsyncSink*>(sink.get());
  return async == nullptr || async->drain(LOG_DRAIN_TIMEOUT);
}

std::string safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace corvane::log
