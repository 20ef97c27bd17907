#pragma once
// A list of callbacks told of one kind of event. The owner copies the list
// while it holds its lock and calls the copy after releasing it, so that a
// listener may call back into the owner.
#include <functional>
#include <utility>
#include <vector>

namespace corvane::pairing {

template <typename... Args>
class Listeners {
 public:
  using Callback = std::function<void(Args...)>;
  using Snapshot = std::vector<Callback>;

  void add(Callback callback) { _callbacks.push_back(std::move(callback)); }
  Snapshot snapshot() const { return _callbacks; }

  // A failing listener must not keep the others from hearing of the event.
  template <typename... Values>
  static void notify(const Snapshot& callbacks, const Values&... values) {
    for (const auto& callback : callbacks) {
      try {
        callback(values...);
      } catch (...) {
      }
    }
  }

 private:
  Snapshot _callbacks;
};

}  // namespace corvane::pairing
