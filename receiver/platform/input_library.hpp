#pragma once
// A general-purpose input-injection library: a mouse controller and a
// keyboard controller, in terms that any desktop can provide (no virtual-key
// codes, no input records). The fallback input driver is built on it; each
// platform implements it over its own facilities.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::platform {

enum class PointerButton { left, right, middle };

// The physical keys the library knows by name. "Left" keys are the
// left-hand ones; super_l is the left Windows (logo) key.
enum class NamedKey : std::uint8_t {
  ctrl_l,
  ctrl_r,
  alt_l,
  alt_r,
  shift_l,
  shift_r,
  super_l,
  enter,
  tab,
  escape,
  backspace,
  delete_,
  insert,
  home,
  end,
  page_up,
  page_down,
  up,
  down,
  left,
  right,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  space,
  caps_lock,
  num_lock,
  scroll_lock,
  print_screen,
  pause,
  menu,
  media_play_pause,
  media_next,
  media_previous,
  media_stop,
  volume_up,
  volume_down,
  volume_mute,
};

// The key's name as the journal and log lines write it: "ctrl_l", "delete",
// "page_up", "f5", "media_play_pause" ...
std::string_view named_key_name(NamedKey key);

// A key to press or release: a named key, or a single character that the
// library produces as it sees fit (which key, which modifiers).
struct LibraryKey {
  bool is_character = false;
  NamedKey named = NamedKey::space;  // when !is_character
  char32_t character = 0;            // when is_character

  static LibraryKey of(NamedKey key) { return {false, key, 0}; }
  static LibraryKey of(char32_t ch) { return {true, NamedKey::space, ch}; }
  friend bool operator==(const LibraryKey&, const LibraryKey&) = default;
};

class MouseController {
 public:
  virtual ~MouseController() = default;
  // Moves the pointer by whole pixels, relative to where it is.
  virtual void move_by(std::int32_t dx, std::int32_t dy) = 0;
  // Presses and releases the button `count` times in immediate succession.
  virtual void click(PointerButton button, int count) = 0;
  virtual void press(PointerButton button) = 0;
  virtual void release(PointerButton button) = 0;
  // Turns the wheels by whole notches: positive y away from the user
  // (content scrolls up), positive x to the right.
  virtual void scroll(std::int32_t notches_x, std::int32_t notches_y) = 0;
};

class KeyboardController {
 public:
  virtual ~KeyboardController() = default;
  virtual void press(const LibraryKey& key) = 0;
  virtual void release(const LibraryKey& key) = 0;
  // Types the text (UTF-8) as characters.
  virtual void type(std::string_view text) = 0;
};

// The system's controllers (the Windows build; elsewhere the selected
// Platform makes its own). Throw PlatformError when the library cannot be
// bound.
std::unique_ptr<MouseController> make_mouse_controller();
std::unique_ptr<KeyboardController> make_keyboard_controller();

}  // namespace corvane::platform
