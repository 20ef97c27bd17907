#pragma once
// The direct input driver: every operation builds its whole event sequence
// and hands it to the system in one SendInput call, so nothing else can come
// between its events.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/wheel_remainder.hpp"

namespace corvane::input {

class SendInputDriver final : public InputDriver {
 public:
  // Injects through `api` (not null).
  explicit SendInputDriver(std::shared_ptr<platform::InputApi> api);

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
  // KeyMode::physical sends each key with its scan code (KEY_SCANCODE, and
  // KEY_EXTENDED for an E0 key) and its virtual-key code too (Windows
  // ignores the latter then, Wine reads it); keys without a scan code of
  // their own (Pause, keys the layout lacks) go by virtual key as before.
  void key_tap(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  void key_down(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  void key_up(const std::string& key, KeyMode mode = KeyMode::virtual_key) override;
  void key_combo(const std::vector<std::string>& keys,
                 KeyMode mode = KeyMode::virtual_key) override;
  void type_string(const std::string& text) override;

  // The wheel amounts below one unit still waiting to be sent.
  double vertical_remainder() const { return _wheel_v.pending(); }
  double horizontal_remainder() const { return _wheel_h.pending(); }

 private:
  std::optional<std::uint16_t> _resolve_key(const std::string& key);
  platform::InputRecord _key_event(std::uint16_t vk, bool up, KeyMode mode);
  void _send(const std::vector<platform::InputRecord>& inputs);

  std::shared_ptr<platform::InputApi> _api;
  log::Logger _logger;
  // In wheel units; whole units go out, and a change of direction drops
  // the fraction that waited.
  platform::WheelRemainder _wheel_v{1.0};
  platform::WheelRemainder _wheel_h{1.0};
};

}  // namespace corvane::input
