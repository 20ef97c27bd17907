#include "receiver/input/held_keys.hpp"

#include <exception>
#include <utility>

#include "receiver/log.hpp"

namespace corvane::input {

HeldKeys::HeldKeys(std::chrono::milliseconds hold, std::function<void()> release)
    : _hold(hold), _release(std::move(release)) {}

HeldKeys::HeldKeys(HeldKeys&& other) noexcept
    : _hold(other._hold), _release(std::exchange(other._release, nullptr)) {}

HeldKeys& HeldKeys::operator=(HeldKeys&& other) noexcept {
  if (this != &other) {
    _release_quietly();
    _hold = other._hold;
    _release = std::exchange(other._release, nullptr);
  }
  return *this;
}

HeldKeys::~HeldKeys() { _release_quietly(); }

void HeldKeys::release() {
  if (auto release = std::exchange(_release, nullptr)) release();
}

void HeldKeys::_release_quietly() noexcept {
  try {
    release();
  } catch (const std::exception& e) {
    log::get("receiver.input")->error("Releasing held keys failed: {}", log::safe(e.what()));
  } catch (...) {
    log::get("receiver.input")->error("Releasing held keys failed");
  }
}

}  // namespace corvane::input
