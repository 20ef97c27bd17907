#pragma once
// Captures one logger's records as "level|message" lines while it lives.
// Threads may log while the test reads.
#include <optional>
#include <string>
#include <vector>

#include <spdlog/common.h>

#include "receiver/log.hpp"

namespace corvane::testing {

class LogCapture {
 public:
  // With `level`, the logger logs at that level until the capture ends.
  explicit LogCapture(const std::string& logger_name,
                      std::optional<spdlog::level::level_enum> level = std::nullopt);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;
  std::vector<std::string> lines() const;
  void clear();

 private:
  class Sink;
  log::Logger _logger;
  spdlog::level::level_enum _old_level;
  std::shared_ptr<Sink> _sink;
};

}  // namespace corvane::testing
