#pragma once
// A driver that picks, before each operation, which driver carries it out:
// a control session asks first whether input reaches the program in front,
// and sends through another way in when it does not. The drivers it picks
// from outlive it; it may own one of them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"

namespace corvane::input {

class SwitchingDriver final : public InputDriver {
 public:
  // Called before every operation with the default driver; answers the
  // driver that carries the operation out.
  using Chooser = std::function<InputDriver&(InputDriver& fallback)>;

  SwitchingDriver(InputDriver& direct, Chooser choose);
  // The same over a driver of its own (a macro's fresh driver).
  SwitchingDriver(std::unique_ptr<InputDriver> owned, Chooser choose);

  void move(double dx, double dy) override;
  void click(const std::string& button) override;
  void double_click(const std::string& button) override;
  void button_down(const std::string& button) override;
  void button_up(const std::string& button) override;
  void scroll(double dx, double dy) override;
  void key_tap(const std::string& key, KeyMode mode) override;
  void key_down(const std::string& key, KeyMode mode) override;
  void key_up(const std::string& key, KeyMode mode) override;
  void key_combo(const std::vector<std::string>& keys, KeyMode mode) override;
  HeldKeys press_key_combo(const std::vector<std::string>& keys, KeyMode mode) override;
  void type_string(const std::string& text) override;

 private:
  InputDriver& _pick() { return _choose(_direct); }

  std::unique_ptr<InputDriver> _owned;
  InputDriver& _direct;
  Chooser _choose;
};

}  // namespace corvane::input
