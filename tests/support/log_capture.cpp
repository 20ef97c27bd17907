#include "tests/support/log_capture.hpp"

#include <algorithm>
#include <mutex>
#include <sstream>

#include <spdlog/sinks/base_sink.h>

namespace corvane::testing {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return _text;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    _text.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    _text.append(level.data(), level.size());
    _text += '|';
    _text.append(msg.payload.data(), msg.payload.size());
    _text += '\n';
  }
  void flush_() override {}

 private:
  std::string _text;
};

LogCapture::LogCapture(const std::string& logger_name,
                       std::optional<spdlog::level::level_enum> level)
    : _logger(log::get(logger_name)),
      _old_level(_logger->level()),
      _sink(std::make_shared<Sink>()) {
  _logger->sinks().push_back(_sink);
  if (level) _logger->set_level(*level);
}

LogCapture::~LogCapture() {
  auto& sinks = _logger->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), _sink), sinks.end());
  _logger->set_level(_old_level);
}

std::string LogCapture::text() const { return _sink->text(); }

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(_sink->text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void LogCapture::clear() { _sink->clear(); }

}  // namespace corvane::testing
