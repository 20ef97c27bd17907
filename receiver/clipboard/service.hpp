#pragma once
// The clipboard as the control session reaches it: the desktop's clipboard,
// called on a thread of its own so that a program holding the clipboard or
// a selection owner that answers slowly never stalls the event loop, and the
// "Allow clipboard" settings. Jobs run one at a time, in the order given;
// each one's completion runs on the worker thread (the caller posts it back
// where it wants it).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "receiver/clipboard/settings.hpp"
#include "receiver/platform/clipboard.hpp"

namespace corvane::clipboard {

// The most text that crosses in either direction, in UTF-8 bytes.
inline constexpr std::size_t MAX_CLIPBOARD_BYTES = 256 * 1024;

class ClipboardService {
 public:
  // `clipboard` may be null: a desktop without one (every job then fails).
  ClipboardService(std::unique_ptr<platform::Clipboard> clipboard,
                   std::filesystem::path settings_file);
  // Waits for the job that is running; jobs not yet started are dropped
  // without their completion.
  ~ClipboardService();
  ClipboardService(const ClipboardService&) = delete;
  ClipboardService& operator=(const ClipboardService&) = delete;

  ClipboardSettings& settings() { return _settings; }

  // Puts the text on the clipboard; `done` gets the error (empty: done).
  void set_text(std::string text, bool sensitive, std::function<void(std::string)> done);
  // Reads the clipboard; `done` gets what was found.
  void read_text(std::function<void(platform::ClipboardRead)> done);

 private:
  void _queue(std::function<void()> job);
  void _run();

  std::unique_ptr<platform::Clipboard> _clipboard;
  ClipboardSettings _settings;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _closing = false;
  std::thread _worker;
};

}  // namespace corvane::clipboard
