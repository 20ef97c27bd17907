#pragma once
// The X11 desktop: injection through XTest, the keyboard map for
// vk_key_scan, the core pointer and the monitors of one X display.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/wheel_remainder.hpp"
#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/spare_keys.hpp"

namespace corvane::platform::x11 {

// X buttons for the wheel: up, down, left, right.
inline constexpr unsigned WHEEL_UP_BUTTON = 4;
inline constexpr unsigned WHEEL_DOWN_BUTTON = 5;
inline constexpr unsigned WHEEL_LEFT_BUTTON = 6;
inline constexpr unsigned WHEEL_RIGHT_BUTTON = 7;

class X11Desktop final : public InputApi {
 public:
  // Opens the display (open_display's errors).
  X11Desktop();
  ~X11Desktop() override;

  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override;
  std::int16_t vk_key_scan(char16_t ch) override;

  Point get_cursor_pos();
  void set_cursor_pos(std::int32_t x, std::int32_t y);
  std::vector<DisplayMonitor> monitors();

 private:
  struct HeldKey {
    std::uint8_t keycode = 0;
    bool shifted = false;
  };
  void _mouse(const MouseInput& m);
  void _wheel(WheelRemainder& remainder, std::int32_t amount, unsigned positive, unsigned negative);
  void _key(const KeyboardInput& k);
  void _unicode(std::uint16_t unit, bool up);
  void _code_point(char32_t cp, bool up);
  // The keycode and whether Shift is needed for `keysym`; spare keys for one
  // the map lacks at its first two levels. nullopt when none can be had.
  std::optional<HeldKey> _key_for(KeySymbol keysym);

  DisplayHandle _display;
  std::mutex _mutex;  // guards the connection and the state below
  std::unique_ptr<SpareKeyRing> _spare;
  // Wheel units short of a whole notch.
  WheelRemainder _wheel_vertical{WHEEL_NOTCH};
  WheelRemainder _wheel_horizontal{WHEEL_NOTCH};
  char16_t _pending_high = 0;
  std::map<char32_t, HeldKey> _held_characters;
  std::map<std::uint16_t, HeldKey> _held_vks;
};

}  // namespace corvane::platform::x11
