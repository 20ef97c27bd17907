#pragma once
// An input driver that injects nothing: fakes derive from it and override
// only the operations they record.
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"

namespace corvane::testing {

class NullDriver : public input::InputDriver {
 public:
  void move(double, double) override {}
  void click(const std::string&) override {}
  void double_click(const std::string&) override {}
  void button_down(const std::string&) override {}
  void button_up(const std::string&) override {}
  void scroll(double, double) override {}
  void key_tap(const std::string&, input::KeyMode) override {}
  void key_down(const std::string&, input::KeyMode) override {}
  void key_up(const std::string&, input::KeyMode) override {}
  void key_combo(const std::vector<std::string>&, input::KeyMode) override {}
  void type_string(const std::string&) override {}
};

}  // namespace corvane::testing
