#include "receiver/log.hpp"
#include "receiver/platform/input_helper.hpp"

namespace corvane::platform {
namespace {

log::Logger logger() { return log::get("receiver.platform.input_helper"); }

}  // namespace

std::string helper_pipe_name(std::uint32_t session) {
  return "\\\\.\\pipe\\Corvane.InputHelper." + std::to_string(session);
}

DesktopFollowingInput::DesktopFollowingInput(std::shared_ptr<InputApi> inner,
                                             std::shared_ptr<DesktopSwitcher> desktops)
    : _inner(std::move(inner)), _desktops(std::move(desktops)) {}

void DesktopFollowingInput::_follow() {
  std::optional<std::string> input = _desktops->input_desktop();
  if (!input) return;
  const std::string here = _desktops->thread_desktop();
  if (*input == here) return;
  if (_desktops->switch_to_input()) {
    logger()->info("Input helper: following the input desktop from '{}' to '{}'", here, *input);
  } else {
    logger()->warn("Input helper: cannot move to the input desktop '{}'", *input);
  }
}

std::uint32_t DesktopFollowingInput::send_input(const std::vector<InputRecord>& inputs) {
  _follow();
  std::uint32_t sent = _inner->send_input(inputs);
  if (sent < inputs.size() && _desktops->switch_to_input()) {
    logger()->info("Input helper: injection refused; trying again on the input desktop");
    sent = _inner->send_input(inputs);
  }
  return sent;
}

}  // namespace corvane::platform
