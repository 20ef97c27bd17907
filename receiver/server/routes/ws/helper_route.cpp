/*
 * Connects to the system helper lazily, from inside driver(), and gives the input driver a
 * callback that writes frames to the link. The returned pointer holds only until a later call
 * finds the pipe broken and destroys that driver.
 */
#include "receiver/server/routes/ws/helper_route.hpp"

#include "receiver/log.hpp"
#include "receiver/platform/platform.hpp"

namespace corvane::server::ws {
namespace {

log::Logger logger() { return log::get("receiver.server.routes.ws"); }

}  // namespace

HelperRoute::HelperRoute(platform::Platform& platform) : _platform(platform) {}
HelperRoute::~HelperRoute() = default;

input::InputDriver* HelperRoute::driver() {
  if (_driver && _driver->connected()) return _driver.get();
  const auto now = std::chrono::steady_clock::now();
  if (_tried && now - *_tried < HELPER_RETRY) return nullptr;
  // Stamped before connecting, so a failed attempt also starts the wait.
  _tried = now;
  if (_driver) logger()->warn("The system helper's pipe broke");
  // The driver's callback keeps a raw pointer to the link, so the driver goes first.
  _driver.reset();
  _link.reset();
  std::string why;
  _link = _platform.connect_input_helper(why);
  if (!_link) {
    if (!_missing_logged) logger()->info("No system helper to reach past the block: {}", why);
    _missing_logged = true;
    return nullptr;
  }
  _missing_logged = false;
  logger()->info("Input goes through the system helper while Windows blocks it");
  _driver = std::make_unique<input::HelperDriver>(
      [link = _link.get()](const std::string& frame) { return link->write(frame); });
  return _driver.get();
}

}  // namespace corvane::server::ws
