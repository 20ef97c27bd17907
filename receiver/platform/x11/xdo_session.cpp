#include "receiver/platform/x11/xdo_session.hpp"

#include <cstring>
#include <set>

#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/platform/x11/errors.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
extern "C" {
#include <xdo.h>
}

namespace corvane::platform::x11 {

XdoSession::XdoSession(DisplayHandle display)
    : _display(std::move(display)), _xkb_event_base(select_keymap_notices(_display.get())) {
  _worker = std::thread([this] {
    set_current_thread_name("xdo input");
    _run_queue();
  });
}

XdoSession::~XdoSession() {
  {
    std::lock_guard lock(_queue_mutex);
    _closing = true;
  }
  _wake.notify_all();
  _worker.join();
  if (_xdo != nullptr && !display_lost()) xdo_free(_xdo);
}

void XdoSession::run(const char* what, const Call& call, const Waits& waits) {
  if (display_lost()) throw PlatformError("the connection to the X display is lost");
  std::unique_lock queue(_queue_mutex);
  if (_failure) {
    std::string failure = std::move(*_failure);
    _failure.reset();
    throw PlatformError(failure);
  }
  if (_busy || !_queue.empty()) {
    _queue.push_back(Job{what, call});
    queue.unlock();
    _wake.notify_all();
    return;
  }
  _busy = true;
  queue.unlock();
  bool deferred = false;
  std::string error;
  {
    std::lock_guard lock(_mutex);
    _follow_keyboard();
    if (_xdo == nullptr) {
      error = "libxdo cannot use the X display";
    } else if (waits && waits(_xdo)) {
      deferred = true;
    } else if (call(_xdo) != XDO_SUCCESS) {
      error = std::string("libxdo: ") + what + " failed";
    }
  }
  queue.lock();
  if (deferred) _queue.push_front(Job{what, call});
  _busy = false;
  queue.unlock();
  _wake.notify_all();
  if (!error.empty()) throw PlatformError(error);
}

void XdoSession::_run_queue() {
  std::unique_lock queue(_queue_mutex);
  for (;;) {
    _wake.wait(queue, [this] { return _closing || (!_busy && !_queue.empty()); });
    if (_closing) return;
    Job job = std::move(_queue.front());
    _queue.pop_front();
    _busy = true;
    queue.unlock();
    std::string error;
    if (!display_lost()) {
      std::lock_guard lock(_mutex);
      _follow_keyboard();
      if (_xdo == nullptr || job.call(_xdo) != XDO_SUCCESS) {
        error = std::string("libxdo: ") + job.what + " failed";
      }
    }
    queue.lock();
    _busy = false;
    if (!error.empty()) {
      log::get("receiver.platform.x11")->error("{}", error);
      if (!_failure) _failure = error;
    }
    _wake.notify_all();
  }
}

void XdoSession::_follow_keyboard() {
  Display* d = _display.get();
  XkbStateRec state{};
  // A round trip: the notices sent before it are read next.
  XkbGetState(d, XkbUseCoreKbd, &state);
  bool stale = _xdo == nullptr || state.group != _group;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // libxdo's own binding of its spare keycode is undone before its call
    // returns, so any notice is taken as a change of the map.
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      stale = true;
    } else if (_xkb_event_base >= 0 && event.type == _xkb_event_base) {
      stale = true;
    }
  }
  if (!stale) return;
  if (_xdo != nullptr) xdo_free(_xdo);
  // libxdo frees the name it keeps: a copy of its own.
  _xdo = xdo_new_with_opened_display(d, ::strdup(XDisplayString(d)), 0);
  _group = state.group;
  if (_xdo != nullptr) _keep_active_group(_group);
}

// Drops the keys libxdo found in other groups; keys with one group only
// (modifiers, Return, the function keys) serve every group.
void XdoSession::_keep_active_group(int group) {
  std::set<KeyCode> in_group;
  for (int i = 0; i < _xdo->charcodes_len; ++i) {
    if (_xdo->charcodes[i].group == group) in_group.insert(_xdo->charcodes[i].code);
  }
  int kept = 0;
  for (int i = 0; i < _xdo->charcodes_len; ++i) {
    charcodemap_t entry = _xdo->charcodes[i];
    if (entry.group != group && in_group.count(entry.code) != 0) continue;
    // libxdo loses the characters of keys with a legacy keysym beyond
    // Latin-1 (Cyrillic_pe, Greek_alpha); its spare keycode types them.
    if (entry.symbol > 0xFF && entry.symbol < 0xFE00) continue;
    _xdo->charcodes[kept++] = entry;
  }
  _xdo->charcodes_len = kept;
}

}  // namespace corvane::platform::x11
