#pragma once
// The fallback input driver, for systems where the direct driver cannot be
// created: the same key and button vocabulary on top of the platform's input
// library (a mouse and a keyboard controller). Unlike the direct driver it
// turns the wheel in whole notches, holds key combinations for 20 ms, warns
// about unknown buttons and hands single characters to the library as they
// are.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input_library.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/wheel_remainder.hpp"

namespace corvane::input {

// How long a key combination keeps its keys down.
inline constexpr std::chrono::milliseconds KEY_COMBO_HOLD{20};

class FallbackDriver final : public InputDriver {
 public:
  // The platform's controllers; throws platform::PlatformError when the
  // library cannot be had.
  explicit FallbackDriver(platform::Platform& platform);
  // Injects through these controllers (not null).
  FallbackDriver(std::shared_ptr<platform::MouseController> mouse,
                 std::shared_ptr<platform::KeyboardController> keyboard);

  // Non-finite deltas throw std::invalid_argument before anything is sent or
  // any state changes; deltas beyond the 32-bit range are held at its limits.
  void move(double dx, double dy) override;
  void click(const std::string& button = "left") override;
  void double_click(const std::string& button = "left") override;
  void button_down(const std::string& button = "left") override;
  void button_up(const std::string& button = "left") override;
  // Non-finite amounts throw std::invalid_argument before the remainders
  // change.
  void scroll(double dx = 0, double dy = 0) override;
  // The key mode makes no difference here: the library presses keys its own
  // way.
  void key_tap(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  void key_down(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  void key_up(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  // Blocks the calling thread for the hold: not for the event loop, whose
  // callers use press_key_combo and wait without blocking.
  void key_combo(const std::vector<std::string>& keys,
                 KeyMode mode = KeyMode::virtual_key) override;
  // Presses the keys that resolve, in order; the result holds them for
  // KEY_COMBO_HOLD (even when none resolved) and releases them in reverse
  // order.
  HeldKeys press_key_combo(const std::vector<std::string>& keys,
                           KeyMode mode = KeyMode::virtual_key) override;
  void type_string(const std::string& text) override;

  // The fractions of a notch still waiting to be scrolled.
  double vertical_remainder() const;
  double horizontal_remainder() const;

 private:
  platform::PointerButton _resolve_button(const std::string& button);
  std::optional<platform::LibraryKey> _resolve_key(const std::string& key);

  std::shared_ptr<platform::MouseController> _mouse;
  std::shared_ptr<platform::KeyboardController> _keyboard;
  log::Logger _logger;
  // In wheel units; whole notches go out, and a change of direction drops
  // the part of a notch that waited.
  platform::WheelRemainder _wheel_h;
  platform::WheelRemainder _wheel_v;
};

}  // namespace corvane::input
