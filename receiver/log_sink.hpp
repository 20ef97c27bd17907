#pragma once
// A log sink that never blocks the thread that logs: lines are formatted on
// the caller's thread, queued, and written by one writer thread, the only
// thread that ever waits on the output. The queue is bounded. When the
// reader of the output falls behind and the queue is full, INFO and lower
// lines are dropped and counted; WARNING and above have a reserve of their
// own. Once the writer has room again it writes one "N log lines dropped"
// WARNING after the lines it kept.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

namespace corvane::log {

inline constexpr std::size_t LOG_QUEUE_LINES = 4096;
inline constexpr std::size_t LOG_RESERVE_LINES = 256;
// How long the destructor waits for the writer to write what is queued.
inline constexpr std::chrono::milliseconds LOG_DRAIN_TIMEOUT{2000};

class AsyncSink final : public spdlog::sinks::sink {
 public:
  // Writes a batch of whole lines; may block. Called on the writer thread only.
  using Writer = std::function<void(std::string_view)>;

  explicit AsyncSink(Writer writer, std::size_t queue_lines = LOG_QUEUE_LINES,
                     std::size_t reserve_lines = LOG_RESERVE_LINES);
  // Writes what is queued (waiting at most LOG_DRAIN_TIMEOUT) and ends the writer.
  ~AsyncSink() override;

  void log(const spdlog::details::log_msg& msg) override;
  // Lines are written as soon as the writer gets them; nothing to do here.
  void flush() override {}
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  // Waits until every line queued so far has been written, at most `timeout`.
  // Returns whether it has.
  bool drain(std::chrono::milliseconds timeout);

 private:
  struct Queue;
  std::shared_ptr<Queue> _queue;
};

// A sink writing to standard error's descriptor through an AsyncSink.
std::shared_ptr<AsyncSink> make_async_stderr_sink();

}  // namespace corvane::log
