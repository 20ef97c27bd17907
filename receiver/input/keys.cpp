#include "receiver/input/keys.hpp"

#include <string>

#include "receiver/input/utf16.hpp"

namespace corvane::input {
namespace {

constexpr std::array<KeyName, KEY_NAME_COUNT> KEY_NAMES = {{
    {"ctrl", 0xA2},
    {"ctrl_l", 0xA2},
    {"ctrl_r", 0xA3},
    {"alt", 0xA4},
    {"alt_l", 0xA4},
    {"alt_r", 0xA5},
    {"shift", 0xA0},
    {"shift_l", 0xA0},
    {"shift_r", 0xA1},
    {"meta", 0x5B},
    {"cmd", 0x5B},
    {"win", 0x5B},
    {"super", 0x5B},
    {"enter", 0x0D},
    {"return", 0x0D},
    {"tab", 0x09},
    {"escape", 0x1B},
    {"esc", 0x1B},
    {"backspace", 0x08},
    {"delete", 0x2E},
    {"del", 0x2E},
    {"insert", 0x2D},
    {"home", 0x24},
    {"end", 0x23},
    {"pageup", 0x21},
    {"pagedown", 0x22},
    {"up", 0x26},
    {"arrowup", 0x26},
    {"down", 0x28},
    {"arrowdown", 0x28},
    {"left", 0x25},
    {"arrowleft", 0x25},
    {"right", 0x27},
    {"arrowright", 0x27},
    {"f1", 0x70},
    {"f2", 0x71},
    {"f3", 0x72},
    {"f4", 0x73},
    {"f5", 0x74},
    {"f6", 0x75},
    {"f7", 0x76},
    {"f8", 0x77},
    {"f9", 0x78},
    {"f10", 0x79},
    {"f11", 0x7A},
    {"f12", 0x7B},
    {"space", 0x20},
    {" ", 0x20},
    {"capslock", 0x14},
    {"numlock", 0x90},
    {"scrolllock", 0x91},
    {"printscreen", 0x2C},
    {"pause", 0x13},
    {"menu", 0x5D},
    {"playpause", 0xB3},
    {"play_pause", 0xB3},
    {"media_play_pause", 0xB3},
    {"nexttrack", 0xB0},
    {"next_track", 0xB0},
    {"media_next", 0xB0},
    {"prevtrack", 0xB1},
    {"prev_track", 0xB1},
    {"media_prev", 0xB1},
    {"media_previous", 0xB1},
    {"stop", 0xB2},
    {"media_stop", 0xB2},
    {"volumeup", 0xAF},
    {"volume_up", 0xAF},
    {"media_volume_up", 0xAF},
    {"volumedown", 0xAE},
    {"volume_down", 0xAE},
    {"media_volume_down", 0xAE},
    {"volumemute", 0xAD},
    {"volume_mute", 0xAD},
    {"media_volume_mute", 0xAD},
}};

// Every name in the table is ASCII, so only ASCII letters need folding.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

const std::array<KeyName, KEY_NAME_COUNT>& key_names() { return KEY_NAMES; }

KeyLookup lookup_key(std::string_view name) {
  std::string lower = ascii_lower(name);
  for (const KeyName& key : KEY_NAMES) {
    if (key.name == lower) return {KeyLookup::Kind::named, key.vk, 0};
  }
  if (auto ch = single_character(name)) return {KeyLookup::Kind::character, 0, *ch};
  return {};
}

void warn_unknown_key(const log::Logger& logger, std::string_view name) {
  logger->warn("Unknown key '{}'", log::safe(name));
}

}  // namespace corvane::input
