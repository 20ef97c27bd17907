#include "receiver/input/driver_choice.hpp"

#include <stdexcept>

#include "receiver/input/fallback_driver.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/platform.hpp"

namespace corvane::input {

std::unique_ptr<InputDriver> get_driver(platform::Platform& platform) {
  if (!platform.has_desktop()) throw std::runtime_error("Only Windows is supported");
  try {
    return std::make_unique<SendInputDriver>(platform.bind_input_api());
  } catch (const std::exception& e) {
    log::get("receiver.input")
        ->warn("SendInputDriver unavailable: {}; using the fallback driver", log::safe(e.what()));
  }
  return std::make_unique<FallbackDriver>(platform);
}

}  // namespace corvane::input
