#include "receiver/log_sink.hpp"

#include <condition_variable>
#include <string>
#include <thread>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include "receiver/platform/standard_streams.hpp"
#include "receiver/platform/thread_name.hpp"

namespace corvane::log {
namespace {

// The writer looks at the queue at least this often, whatever it was told.
constexpr std::chrono::seconds WRITER_WAKE_INTERVAL{1};
// After a write the writer lets lines gather this long before the next
// (unless the queue fills up to half), so that a steady stream of lines
// costs a wake-up and a write per interval instead of per line. The first
// line after a quiet spell is written at once.
constexpr std::chrono::milliseconds GATHER_INTERVAL{20};
constexpr const char* LOGGER_NAME = "receiver.log";

}  // namespace

struct AsyncSink::Queue {
  Queue(Writer w, std::size_t lines, std::size_t reserve)
      : writer(std::move(w)), queue_lines(lines), reserve_lines(reserve) {}

  Writer writer;
  const std::size_t queue_lines;
  const std::size_t reserve_lines;

  std::mutex mutex;
  std::condition_variable wake;     // the writer: lines queued, or stop
  std::condition_variable written;  // drain() and the destructor
  std::unique_ptr<spdlog::formatter> formatter = std::make_unique<spdlog::pattern_formatter>();
  std::string buffer;       // the queued lines, one after the other
  std::size_t queued = 0;   // lines in `buffer`
  std::size_t dropped = 0;  // since the last report
  std::uint64_t accepted_total = 0;
  std::uint64_t written_total = 0;
  bool writer_waiting = false;  // idle: the next line wakes it
  bool writer_resting = false;  // gathering: only a half-full queue wakes it
  bool stopping = false;
  bool writer_done = false;

  void append_dropped_report(std::string& batch) {
    std::string text = std::to_string(dropped) + " log lines dropped";
    spdlog::details::log_msg msg(LOGGER_NAME, spdlog::level::warn, text);
    spdlog::memory_buf_t line;
    formatter->format(msg, line);
    batch.append(line.data(), line.size());
    dropped = 0;
  }

  void run() {
    platform::set_current_thread_name("log writer");
    std::string batch;
    std::unique_lock lock(mutex);
    while (true) {
      writer_waiting = true;
      wake.wait_for(lock, WRITER_WAKE_INTERVAL,
                    [&] { return queued > 0 || dropped > 0 || stopping; });
      writer_waiting = false;
      if (queued == 0 && dropped == 0) {
        if (stopping) break;
        continue;
      }
      batch.clear();
      batch.swap(buffer);
      std::size_t lines = queued;
      queued = 0;
      if (dropped > 0) append_dropped_report(batch);
      lock.unlock();
      try {
        writer(batch);
      } catch (...) {
        // Nowhere left to report it; the lines are gone.
      }
      lock.lock();
      written_total += lines;
      written.notify_all();
      writer_resting = true;
      wake.wait_for(lock, GATHER_INTERVAL, [&] { return queued >= queue_lines / 2 || stopping; });
      writer_resting = false;
    }
    writer_done = true;
    written.notify_all();
  }
};

AsyncSink::AsyncSink(Writer writer, std::size_t queue_lines, std::size_t reserve_lines)
    : _queue(std::make_shared<Queue>(std::move(writer), queue_lines, reserve_lines)) {
  // The thread shares the queue, so that a writer stuck on its output can be
  // left behind without touching a destroyed sink.
  std::thread([queue = _queue] { queue->run(); }).detach();
}

AsyncSink::~AsyncSink() {
  auto deadline = std::chrono::steady_clock::now() + LOG_DRAIN_TIMEOUT;
  drain(LOG_DRAIN_TIMEOUT);
  std::unique_lock lock(_queue->mutex);
  _queue->stopping = true;
  _queue->wake.notify_one();
  _queue->written.wait_until(lock, deadline, [&] { return _queue->writer_done; });
}

void AsyncSink::log(const spdlog::details::log_msg& msg) {
  Queue& q = *_queue;
  std::lock_guard lock(q.mutex);
  const std::size_t room =
      msg.level >= spdlog::level::warn ? q.queue_lines + q.reserve_lines : q.queue_lines;
  if (q.queued >= room) {
    ++q.dropped;
    return;
  }
  spdlog::memory_buf_t line;
  q.formatter->format(msg, line);
  q.buffer.append(line.data(), line.size());
  ++q.queued;
  ++q.accepted_total;
  if (q.writer_waiting || (q.writer_resting && q.queued == q.queue_lines / 2)) q.wake.notify_one();
}

void AsyncSink::set_pattern(const std::string& pattern) {
  set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void AsyncSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  std::lock_guard lock(_queue->mutex);
  _queue->formatter = std::move(formatter);
}

bool AsyncSink::drain(std::chrono::milliseconds timeout) {
  Queue& q = *_queue;
  std::unique_lock lock(q.mutex);
  const std::uint64_t target = q.accepted_total;
  return q.written.wait_for(lock, timeout,
                            [&] { return q.written_total >= target && q.dropped == 0; });
}

std::shared_ptr<AsyncSink> make_async_stderr_sink() {
  return std::make_shared<AsyncSink>(platform::write_standard_error);
}

}  // namespace corvane::log
