#pragma once
// libxdo on a connection of its own, shared by the fallback driver's mouse
// and keyboard controllers.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "receiver/platform/x11/connection.hpp"

struct xdo;
typedef struct xdo xdo_t;  // NOLINT(modernize-use-using): libxdo's own name

namespace corvane::platform::x11 {

// libxdo reads the keyboard map once, when it is made, and takes a key of
// any group as if that group were active. The session therefore follows the
// map's notices and the active group: after a change it makes libxdo anew,
// and leaves it only the keys of the active group, so that it types the
// others on its spare keycode.
//
// libxdo pauses on the calling thread after each key it types on its spare
// keycode. A call that would do so runs on the session's own thread, and
// so does every call after it until the queue is empty again, in order: the
// event loop that calls in is never held up by those pauses.
class XdoSession {
 public:
  using Call = std::function<int(xdo_t*)>;
  // Whether a call would pause (asked with libxdo up to date).
  using Waits = std::function<bool(xdo_t*)>;

  // Takes the connection; libxdo is made on the first call.
  explicit XdoSession(DisplayHandle display);
  ~XdoSession();
  XdoSession(const XdoSession&) = delete;
  XdoSession& operator=(const XdoSession&) = delete;

  // libxdo's calls, one at a time and in order. A call made here that fails
  // throws PlatformError; one that ran on the session's thread and failed
  // is logged there and reported by the next call.
  void run(const char* what, const Call& call, const Waits& waits = {});

 private:
  struct Job {
    const char* what;
    Call call;
  };
  void _run_queue();
  void _follow_keyboard();
  void _keep_active_group(int group);

  std::mutex _mutex;  // guards libxdo and the connection
  DisplayHandle _display;
  xdo_t* _xdo = nullptr;
  int _group = -1;
  int _xkb_event_base = -1;

  std::mutex _queue_mutex;  // guards the queue and the state below
  std::condition_variable _wake;
  std::deque<Job> _queue;
  bool _busy = false;  // a call is running, here or on the session's thread
  bool _closing = false;
  std::optional<std::string> _failure;
  std::thread _worker;
};

}  // namespace corvane::platform::x11
