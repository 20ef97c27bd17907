#include "receiver/input/driver.hpp"

#include <stdexcept>

#include "receiver/input/fallback_driver.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"

namespace corvane::input {

std::unique_ptr<InputDriver> get_driver() {
  if (!platform::platform_selected()) throw std::runtime_error("Only Windows is supported");
  try {
    return std::make_unique<SendInputDriver>();
  } catch (const std::exception& e) {
    log::get("receiver.input")
        ->warn("SendInputDriver unavailable: {}; using the fallback driver", log::safe(e.what()));
  }
  return std::make_unique<FallbackDriver>();
}

}  // namespace corvane::input
