#pragma once
// What a control session holds down on the PC: the buttons of its `btndown`
// and the keys of its `keydown` that no `btnup`, `keyup`, click or key tap
// has let go yet. Whatever ends the session, its teardown releases them, so
// a phone that goes away never leaves a button or a key stuck down.
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"

namespace corvane::server::ws {

class HeldInput {
 public:
  // Each injects through the driver, then notes what is held now. A driver
  // that fails leaves the note as it was.
  void button_down(input::InputDriver& driver, const std::string& button);
  void button_up(input::InputDriver& driver, const std::string& button);
  // A key is let go at the end in the mode it was pressed in, so a game
  // that saw its scan code go down sees it come up.
  void key_down(input::InputDriver& driver, const std::string& key, input::KeyMode mode);
  void key_up(input::InputDriver& driver, const std::string& key, input::KeyMode mode);

  // A click or key tap that went through ends with its release, so the
  // button or key is no longer held.
  void button_released(const std::string& button);
  void key_released(const std::string& key);

  // Releases everything still held, the last pressed first. A release that
  // fails is logged and the rest still go; never throws.
  void release_all(input::InputDriver& driver) noexcept;

  bool empty() const { return _held.empty(); }

 private:
  struct Held {
    bool is_button = false;
    // The physical button or key, so that aliases ("shift", "shift_l")
    // count as one.
    std::string identity;
    // The name it was pressed with, to release it by.
    std::string name;
    input::KeyMode mode = input::KeyMode::virtual_key;
  };

  void _note(Held held);
  void _forget(const std::string& identity);

  std::vector<Held> _held;
};

}  // namespace corvane::server::ws
