#include "receiver/clipboard/service.hpp"

#include "receiver/log.hpp"
#include "receiver/platform/thread_name.hpp"

namespace corvane::clipboard {
namespace {

log::Logger logger() { return log::get("receiver.clipboard.service"); }

constexpr const char* NO_CLIPBOARD = "this desktop has no clipboard";

}  // namespace

ClipboardService::ClipboardService(std::unique_ptr<platform::Clipboard> clipboard,
                                   std::filesystem::path settings_file)
    : _clipboard(std::move(clipboard)), _settings(std::move(settings_file)) {
  _worker = std::thread([this] {
    platform::set_current_thread_name("clipboard");
    _run();
  });
}

ClipboardService::~ClipboardService() {
  {
    std::lock_guard lock(_mutex);
    _closing = true;
    _jobs.clear();
  }
  _wake.notify_all();
  _worker.join();
}

void ClipboardService::set_text(std::string text, bool sensitive,
                                std::function<void(std::string)> done) {
  _queue([this, text = std::move(text), sensitive, done = std::move(done)] {
    std::string error = NO_CLIPBOARD;
    if (_clipboard) {
      try {
        error = _clipboard->set_text(text, sensitive);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    done(std::move(error));
  });
}

void ClipboardService::read_text(std::function<void(platform::ClipboardRead)> done) {
  _queue([this, done = std::move(done)] {
    platform::ClipboardRead read{platform::ClipboardRead::Kind::failed, {}, NO_CLIPBOARD};
    if (_clipboard) {
      try {
        read = _clipboard->read_text();
      } catch (const std::exception& e) {
        read = {platform::ClipboardRead::Kind::failed, {}, e.what()};
      }
    }
    done(std::move(read));
  });
}

void ClipboardService::_queue(std::function<void()> job) {
  {
    std::lock_guard lock(_mutex);
    if (_closing) return;
    _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
}

void ClipboardService::_run() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _wake.wait(lock, [this] { return _closing || !_jobs.empty(); });
    if (_closing) return;
    std::function<void()> job = std::move(_jobs.front());
    _jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      logger()->error("Clipboard job failed: {}", log::safe(e.what()));
    }
    lock.lock();
  }
}

}  // namespace corvane::clipboard
