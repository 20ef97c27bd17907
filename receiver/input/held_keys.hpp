#pragma once
// The keys a key combination holds down between its two halves.
#include <chrono>
#include <functional>

namespace corvane::input {

// release() lets the keys go (the combination's release half) once. A
// HeldKeys destroyed while it still holds keys releases them, so that a hold
// cut short by a session ending or the process stopping never leaves a key
// down on the PC.
class HeldKeys {
 public:
  // Nothing held and nothing to wait for.
  HeldKeys() = default;
  // Keys to keep down for `hold`, let go by `release`. Whatever `release`
  // needs must outlive the driver that made it (drivers hand out shared
  // state), since the holder may outlive the driver.
  HeldKeys(std::chrono::milliseconds hold, std::function<void()> release);
  HeldKeys(HeldKeys&& other) noexcept;
  HeldKeys& operator=(HeldKeys&& other) noexcept;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys();

  // How long the keys are to stay down before release().
  std::chrono::milliseconds hold() const { return _hold; }
  // Releases the keys; later calls do nothing. A failure of the release
  // reaches the caller (the keys count as released).
  void release();

 private:
  void _release_quietly() noexcept;

  std::chrono::milliseconds _hold{0};
  std::function<void()> _release;
};

}  // namespace corvane::input
