/*
 * Plays the fallback mouse and keyboard by handing each operation to the shared VirtualDesktop,
 * which journals it. The controllers hold no state beyond their pointer to the desktop, and the
 * helpers above them turn buttons and keys into journal fields. Pointer motion takes a path of its
 * own, library_move_by, because it also changes the desktop's pointer.
 */
#include "receiver/platform/virtual/input_library.hpp"

#include <string>

namespace corvane::platform {
namespace {

// Left is also the answer for a value outside the enumeration, so the result is never null.
const char* button_name(PointerButton button) {
  switch (button) {
    case PointerButton::right: return "right";
    case PointerButton::middle: return "middle";
    case PointerButton::left: break;
  }
  return "left";
}

// {"key": "ctrl_l"} for a named key, {"char": "C"} for a character.
Json key_fields(const LibraryKey& key) {
  if (!key.is_character) return Json{{"key", std::string(named_key_name(key.named))}};
  std::string utf8;
  char32_t c = key.character;
  // Encodes the code point as UTF-8 by hand, in one to four bytes by its size. U+20AC falls in the
  // third branch and gives E2 82 AC: the top four bits, then two groups of six.
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  return Json{{"char", utf8}};
}

class VirtualMouse final : public MouseController {
 public:
  explicit VirtualMouse(std::shared_ptr<VirtualDesktop> desktop) : _desktop(std::move(desktop)) {}

  void move_by(std::int32_t dx, std::int32_t dy) override { _desktop->library_move_by(dx, dy); }
  // A multiple click stays one line with its count; it is not split into press and release lines.
  void click(PointerButton button, int count) override {
    _desktop->library_operation("mouse_click",
                                Json{{"button", button_name(button)}, {"count", count}});
  }
  void press(PointerButton button) override {
    _desktop->library_operation("mouse_press", Json{{"button", button_name(button)}});
  }
  void release(PointerButton button) override {
    _desktop->library_operation("mouse_release", Json{{"button", button_name(button)}});
  }
  void scroll(std::int32_t notches_x, std::int32_t notches_y) override {
    _desktop->library_operation("mouse_scroll", Json{{"x", notches_x}, {"y", notches_y}});
  }

 private:
  // Shared ownership keeps the desktop alive for as long as a controller can still call it.
  std::shared_ptr<VirtualDesktop> _desktop;
};

class VirtualKeyboard final : public KeyboardController {
 public:
  explicit VirtualKeyboard(std::shared_ptr<VirtualDesktop> desktop)
      : _desktop(std::move(desktop)) {}

  void press(const LibraryKey& key) override {
    _desktop->library_operation("key_press", key_fields(key));
  }
  void release(const LibraryKey& key) override {
    _desktop->library_operation("key_release", key_fields(key));
  }
  // The text is journalled whole, not as a press and release for each character.
  void type(std::string_view text) override {
    _desktop->library_operation("key_type", Json{{"text", std::string(text)}});
  }

 private:
  std::shared_ptr<VirtualDesktop> _desktop;
};

}  // namespace

std::unique_ptr<MouseController> virtual_mouse_controller(std::shared_ptr<VirtualDesktop> desktop) {
  return std::make_unique<VirtualMouse>(std::move(desktop));
}

std::unique_ptr<KeyboardController> virtual_keyboard_controller(
    std::shared_ptr<VirtualDesktop> desktop) {
  return std::make_unique<VirtualKeyboard>(std::move(desktop));
}

}  // namespace corvane::platform
