#pragma once
// The injection interface that every input driver implements.
#include <string>
#include <vector>

#include "receiver/input/held_keys.hpp"

namespace corvane::input {

// How a key goes to the PC. `virtual_key`: by its virtual-key code alone,
// which applications read as what the key means. `physical`: as the key a
// keyboard would press, with the scan code of the key that carries it on the
// layout of the window in front, for programs that read scan codes (games
// through Raw Input or DirectInput). Typed text is characters either way.
enum class KeyMode { virtual_key, physical };

class InputDriver {
 public:
  virtual ~InputDriver() = default;

  virtual void move(double dx, double dy) = 0;
  virtual void click(const std::string& button = "left") = 0;
  virtual void double_click(const std::string& button = "left") = 0;
  virtual void button_down(const std::string& button = "left") = 0;
  virtual void button_up(const std::string& button = "left") = 0;
  virtual void scroll(double dx = 0, double dy = 0) = 0;
  virtual void key_tap(const std::string& key, KeyMode mode = KeyMode::virtual_key) = 0;
  virtual void key_down(const std::string& key, KeyMode mode = KeyMode::virtual_key) = 0;
  virtual void key_up(const std::string& key, KeyMode mode = KeyMode::virtual_key) = 0;
  virtual void key_combo(const std::vector<std::string>& keys,
                         KeyMode mode = KeyMode::virtual_key) = 0;
  // key_combo in two halves, for callers that must not block while the keys
  // are held (the event loop): presses the keys and returns them held; the
  // caller waits hold() and then releases them. A driver that does not hold
  // its combinations does the whole combination here and holds nothing.
  virtual HeldKeys press_key_combo(const std::vector<std::string>& keys,
                                   KeyMode mode = KeyMode::virtual_key) {
    key_combo(keys, mode);
    return {};
  }
  virtual void type_string(const std::string& text) = 0;
};

}  // namespace corvane::input
