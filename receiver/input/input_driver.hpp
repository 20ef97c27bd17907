#pragma once
// The injection interface that every input driver implements.
#include <string>
#include <vector>

#include "receiver/input/held_keys.hpp"

namespace corvane::input {

class InputDriver {
 public:
  virtual ~InputDriver() = default;

  virtual void move(double dx, double dy) = 0;
  virtual void click(const std::string& button = "left") = 0;
  virtual void double_click(const std::string& button = "left") = 0;
  virtual void button_down(const std::string& button = "left") = 0;
  virtual void button_up(const std::string& button = "left") = 0;
  virtual void scroll(double dx = 0, double dy = 0) = 0;
  virtual void key_tap(const std::string& key) = 0;
  virtual void key_down(const std::string& key) = 0;
  virtual void key_up(const std::string& key) = 0;
  virtual void key_combo(const std::vector<std::string>& keys) = 0;
  // key_combo in two halves, for callers that must not block while the keys
  // are held (the event loop): presses the keys and returns them held; the
  // caller waits hold() and then releases them. A driver that does not hold
  // its combinations does the whole combination here and holds nothing.
  virtual HeldKeys press_key_combo(const std::vector<std::string>& keys) {
    key_combo(keys);
    return {};
  }
  virtual void type_string(const std::string& text) = 0;
};

}  // namespace corvane::input
