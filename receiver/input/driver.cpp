#include "receiver/input/driver.hpp"

#include <stdexcept>
#include <string>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/platform.hpp"

namespace corvane::input {

std::unique_ptr<InputDriver> get_driver(platform::Platform& platform) {
  if (!platform.has_desktop()) throw std::runtime_error("Only Windows is supported");
  try {
    return std::make_unique<SendInputDriver>(platform.bind_input_api());
  } catch (const std::exception& e) {
    log::get("receiver.input")->warn("SendInputDriver unavailable: {}", log::safe(e.what()));
    throw std::runtime_error(std::string("No input driver available: SendInputDriver unavailable: ") +
                             e.what());
  }
}

}  // namespace corvane::input
