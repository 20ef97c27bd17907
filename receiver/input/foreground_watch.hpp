#pragma once
// The process-wide view of whether injected input reaches the program in
// front: the platform is asked at most once per FOREGROUND_CHECK_INTERVAL
// however often input is injected, each change is logged once, and the
// listeners (the status window) learn every change.
//
// Used on the server's event loop; listeners may be added from any thread
// and are called on the thread that checks.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "receiver/platform/foreground.hpp"

namespace corvane::input {

inline constexpr std::chrono::milliseconds FOREGROUND_CHECK_INTERVAL{250};

class ForegroundWatch {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // nullopt: nobody is watching (no phone in control).
  using Listener = std::function<void(const std::optional<platform::ForegroundState>&)>;

  explicit ForegroundWatch(std::function<platform::ForegroundState()> probe,
                           Clock clock = std::chrono::steady_clock::now);

  // The latest state: asked anew when the interval has passed since the
  // last question, or at once with `force`.
  const platform::ForegroundState& check(bool force = false);
  // Nobody watches any more (the phone left): the listeners learn nullopt,
  // and the next check starts afresh (and is logged if it finds input
  // blocked).
  void stop_watching();

  void on_change(Listener listener);

 private:
  void _tell(const std::optional<platform::ForegroundState>& state);

  std::function<platform::ForegroundState()> _probe;
  Clock _clock;
  std::optional<std::chrono::steady_clock::time_point> _asked_at;
  platform::ForegroundState _state;
  bool _watching = false;
  std::mutex _listeners_mutex;
  std::vector<Listener> _listeners;
};

}  // namespace corvane::input
