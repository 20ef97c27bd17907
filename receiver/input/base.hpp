#pragma once
// The injection interface that every input driver implements.
#include <string>
#include <vector>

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
  virtual void type_string(const std::string& text) = 0;
};

}  // namespace corvane::input
