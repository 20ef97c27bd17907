#include "receiver/platform/input_library.hpp"

#include <array>

namespace corvane::platform {
namespace {

constexpr std::array<std::string_view, 47> NAMED_KEY_NAMES = {
    "ctrl_l",
    "ctrl_r",
    "alt_l",
    "alt_r",
    "shift_l",
    "shift_r",
    "super_l",
    "enter",
    "tab",
    "escape",
    "backspace",
    "delete",
    "insert",
    "home",
    "end",
    "page_up",
    "page_down",
    "up",
    "down",
    "left",
    "right",
    "f1",
    "f2",
    "f3",
    "f4",
    "f5",
    "f6",
    "f7",
    "f8",
    "f9",
    "f10",
    "f11",
    "f12",
    "space",
    "caps_lock",
    "num_lock",
    "scroll_lock",
    "print_screen",
    "pause",
    "menu",
    "media_play_pause",
    "media_next",
    "media_previous",
    "media_stop",
    "volume_up",
    "volume_down",
    "volume_mute",
};
static_assert(static_cast<std::size_t>(NamedKey::volume_mute) + 1 == NAMED_KEY_NAMES.size());

}  // namespace

std::string_view named_key_name(NamedKey key) {
  auto index = static_cast<std::size_t>(key);
  return index < NAMED_KEY_NAMES.size() ? NAMED_KEY_NAMES[index] : std::string_view("unknown");
}

}  // namespace corvane::platform
