#include "receiver/platform/x11/key_table.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace corvane::platform::x11 {
namespace {

bool is_latin_base(KeySymbol keysym) {
  return (keysym >= XK_a && keysym <= XK_z) || (keysym >= XK_0 && keysym <= XK_9);
}

// The level `type` gives with Shift alone; -1 when Shift selects nothing.
int shift_level(const XkbKeyTypeRec* type) {
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& entry = type->map[i];
    if (entry.active && entry.mods.mask == ShiftMask) return entry.level;
  }
  return -1;
}

}  // namespace

struct KeyTable::Map {
  XkbDescPtr xkb = nullptr;
  ~Map() {
    if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
  }
  int groups(unsigned code) const { return XkbKeyNumGroups(xkb, code); }
  // The group a key takes while the keyboard is in `group`: out-of-range
  // groups wrap, as the server does by default.
  int effective(unsigned code, int group) const {
    int n = groups(code);
    return n == 0 ? 0 : group % n;
  }
  KeySymbol symbol(unsigned code, int group, int level) const {
    if (groups(code) == 0 || level >= XkbKeyGroupWidth(xkb, code, group)) return NoSymbol;
    return static_cast<KeySymbol>(XkbKeySymEntry(xkb, code, level, group));
  }
};

KeyTable::KeyTable(XDisplay* display, int group, const std::function<bool(std::uint8_t)>& skip)
    : _map(std::make_unique<Map>()), _group(group) {
  _map->xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  XkbDescPtr xkb = _map->xkb;
  if (xkb == nullptr || xkb->map == nullptr) return;
  for (unsigned code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    if (code > 255 || skip(static_cast<std::uint8_t>(code)) || _map->groups(code) == 0) continue;
    auto keycode = static_cast<std::uint8_t>(code);
    {
      int g = _map->effective(code, group);
      const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, code, g);
      int shifted = shift_level(type);
      auto place = [&](int level, bool with_shift) {
        KeySymbol keysym = _map->symbol(code, g, level);
        if (keysym == NoSymbol) return;
        // The first key wins, as XKeysymToKeycode has it.
        _active.try_emplace(keysym, KeyPlace{keycode, with_shift});
        // Characters are looked up by their Unicode keysym; a map names
        // most of them by their legacy one (Cyrillic_pe for U+043F).
        std::uint32_t ucs = xkb_keysym_to_utf32(keysym);
        bool keypad = keysym >= XK_KP_Space && keysym <= XK_KP_9;
        if (ucs >= 0x100 && !keypad && (keysym & 0xFF000000) == 0) {
          _active.try_emplace(0x01000000u | ucs, KeyPlace{keycode, with_shift});
        }
      };
      place(0, false);
      if (shifted > 0) place(shifted, true);
    }
  }
}

KeyTable::~KeyTable() = default;

std::optional<KeyPlace> KeyTable::in_active_group(KeySymbol keysym) const {
  auto it = _active.find(keysym);
  if (it == _active.end()) return std::nullopt;
  return it->second;
}

KeySymbol KeyTable::base_keysym(std::uint8_t keycode) const {
  XkbDescPtr xkb = _map->xkb;
  if (xkb == nullptr || keycode < xkb->min_key_code || keycode > xkb->max_key_code) return 0;
  for (int g = 0; g < _map->groups(keycode); ++g) {
    KeySymbol keysym = _map->symbol(keycode, g, 0);
    if (is_latin_base(keysym)) return keysym;
  }
  return _map->symbol(keycode, _map->effective(keycode, _group), 0);
}

}  // namespace corvane::platform::x11
