#pragma once
// The way into what Windows keeps the receiver out of: the system helper's
// pipe, connected when the session first needs it (input found blocked) and
// again after it broke, at most once per HELPER_RETRY.
#include <chrono>
#include <memory>
#include <optional>

#include "receiver/input/helper_protocol.hpp"

namespace corvane::platform {
class Platform;
class HelperLink;
}  // namespace corvane::platform

namespace corvane::server::ws {

inline constexpr std::chrono::seconds HELPER_RETRY{2};

class HelperRoute {
 public:
  explicit HelperRoute(platform::Platform& platform);
  ~HelperRoute();
  HelperRoute(const HelperRoute&) = delete;
  HelperRoute& operator=(const HelperRoute&) = delete;

  // The helper's driver, or null when no helper can be reached now.
  input::InputDriver* driver();

 private:
  platform::Platform& _platform;
  std::unique_ptr<platform::HelperLink> _link;
  std::unique_ptr<input::HelperDriver> _driver;
  std::optional<std::chrono::steady_clock::time_point> _tried;
  bool _missing_logged = false;
};

}  // namespace corvane::server::ws
