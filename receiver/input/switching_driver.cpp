#include "receiver/input/switching_driver.hpp"

namespace corvane::input {

SwitchingDriver::SwitchingDriver(InputDriver& direct, Chooser choose)
    : _direct(direct), _choose(std::move(choose)) {}

SwitchingDriver::SwitchingDriver(std::unique_ptr<InputDriver> owned, Chooser choose)
    : _owned(std::move(owned)), _direct(*_owned), _choose(std::move(choose)) {}

void SwitchingDriver::move(double dx, double dy) { _pick().move(dx, dy); }
void SwitchingDriver::click(const std::string& button) { _pick().click(button); }
void SwitchingDriver::double_click(const std::string& button) { _pick().double_click(button); }
void SwitchingDriver::button_down(const std::string& button) { _pick().button_down(button); }
void SwitchingDriver::button_up(const std::string& button) { _pick().button_up(button); }
void SwitchingDriver::scroll(double dx, double dy) { _pick().scroll(dx, dy); }
void SwitchingDriver::key_tap(const std::string& key, KeyMode mode) { _pick().key_tap(key, mode); }
void SwitchingDriver::key_down(const std::string& key, KeyMode mode) {
  _pick().key_down(key, mode);
}
void SwitchingDriver::key_up(const std::string& key, KeyMode mode) { _pick().key_up(key, mode); }
void SwitchingDriver::key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  _pick().key_combo(keys, mode);
}
HeldKeys SwitchingDriver::press_key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  return _pick().press_key_combo(keys, mode);
}
void SwitchingDriver::type_string(const std::string& text) { _pick().type_string(text); }

}  // namespace corvane::input
